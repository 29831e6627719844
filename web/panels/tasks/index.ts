import { createElement } from "react";
import { SECTION_REGISTRY, type Placement } from "../../app/model/sections";
import type { PanelContribution } from "../contribution";
import { TasksWidget } from "./TasksWidget";
import type { WidgetPlacement } from "./taskRules";

export { TasksWidget, useTasksWidgetState } from "./TasksWidget";

export const tasksPanel: PanelContribution = {
  id: "tasks",
  title: SECTION_REGISTRY.tasks.title,
  body: (placement: Placement) => createElement(TasksWidget, { placement: (placement === "hidden" ? "left" : placement) as WidgetPlacement }),
};
