import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { FlagDialog } from "../../app/ui/FlagDialog";
import { ShortcutsModal } from ".";

export const shortcutsDialog: DialogContribution = {
  id: "shortcuts",
  open: () => useInterfaceStore.getState().setView("shortcutsOpen", true),
  overlay: () => createElement(FlagDialog, { flag: "shortcutsOpen", Dialog: ShortcutsModal }),
};
