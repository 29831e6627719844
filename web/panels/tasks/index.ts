import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution, PanelPlace } from "../../app/ui/contribution";
import { TasksWidget } from "./TasksWidget";
import type { WidgetPlacement } from "./taskRules";

export { TasksWidget, useTasksWidgetState } from "./TasksWidget";

export const tasksPanel: PanelContribution = {
  id: "tasks",
  title: SECTION_REGISTRY.tasks.title,
  // Drawn in a section or on Home; any other place reads as a side panel.
  body: (place: PanelPlace) =>
    createElement(TasksWidget, {
      placement: (place === "hidden" || place === "tab" || place === "split" ? "left" : place) as WidgetPlacement,
    }),
};
