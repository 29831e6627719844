import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution } from "../../app/ui/contribution";
import { OutlinePanel } from "./OutlinePanel";

export const outlinePanel: PanelContribution = {
  id: "outline",
  title: SECTION_REGISTRY.outline.title,
  body: () => createElement(OutlinePanel),
};
export { OutlinePane } from "./OutlinePane";
