import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution } from "../../app/ui/contribution";
import { TagsPanel } from "./TagsPanel";

export const tagsPanel: PanelContribution = {
  id: "tags",
  title: SECTION_REGISTRY.tags.title,
  body: () => createElement(TagsPanel),
};
