import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { FlagDialog } from "../../app/ui/FlagDialog";
import { InsightsModal } from ".";

export const insightsDialog: DialogContribution = {
  id: "insights",
  open: () => useInterfaceStore.getState().setView("insightsOpen", true),
  overlay: () => createElement(FlagDialog, { flag: "insightsOpen", Dialog: InsightsModal }),
};
