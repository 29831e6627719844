import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { FlagDialog } from "../../app/ui/FlagDialog";
import { TrashModal } from ".";

export const trashDialog: DialogContribution = {
  id: "trash",
  open: () => useInterfaceStore.getState().setView("trashOpen", true),
  overlay: () => createElement(FlagDialog, { flag: "trashOpen", Dialog: TrashModal }),
};
