import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { FlagDialog } from "../../app/ui/FlagDialog";
import { HealthModal } from ".";

export const healthDialog: DialogContribution = {
  id: "health",
  open: () => useInterfaceStore.getState().setView("healthOpen", true),
  overlay: () => createElement(FlagDialog, { flag: "healthOpen", Dialog: HealthModal }),
};
