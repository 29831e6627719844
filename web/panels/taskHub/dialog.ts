import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { LazyDialog } from "../../app/ui/FlagDialog";
import { TaskHubModal } from ".";

export const taskHubDialog: DialogContribution = {
  id: "taskHub",
  open: () => useInterfaceStore.getState().setTaskHubOpen(true),
  overlay: () => createElement(LazyDialog, { children: createElement(TaskHubModal) }),
};
