import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { FlagDialog } from "../../app/ui/FlagDialog";
import { HistoryPopover } from ".";

export const historyDialog: DialogContribution = {
  id: "history",
  open: () => useInterfaceStore.getState().setView("historyOpen", true),
  overlay: () => createElement(FlagDialog, { flag: "historyOpen", Dialog: HistoryPopover }),
};
