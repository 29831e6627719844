import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { TodayDialog } from "./TodayDialog";

export const todayDialog: DialogContribution = {
  id: "today",
  open: () => useInterfaceStore.getState().setTodayOpen(true),
  overlay: () => createElement(TodayDialog),
};
