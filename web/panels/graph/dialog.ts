import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { FlagDialog } from "../../app/ui/FlagDialog";
import { GraphModal } from ".";

export const graphDialog: DialogContribution = {
  id: "graph",
  open: () => useInterfaceStore.getState().setView("graphOpen", true),
  overlay: () => createElement(FlagDialog, { flag: "graphOpen", Dialog: GraphModal }),
};
