import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { LazyDialog } from "../../app/ui/FlagDialog";
import { QuickSwitcher } from ".";

export const switcherDialog: DialogContribution = {
  id: "switcher",
  open: () => useInterfaceStore.getState().setQuickSwitcherOpen(true),
  overlay: () => createElement(LazyDialog, { children: createElement(QuickSwitcher) }),
  wideOnly: true,
};
