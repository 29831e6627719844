import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution } from "../../app/ui/contribution";
import { CalendarPanel } from "./CalendarPanel";

export const calendarPanel: PanelContribution = {
  id: "calendar",
  title: SECTION_REGISTRY.calendar.title,
  body: (placement) => createElement(CalendarPanel, { showTodayNote: placement !== "home" }),
};
