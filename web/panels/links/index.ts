import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution } from "../../app/ui/contribution";
import { LinksPanel } from "./LinksPanel";

export const linksPanel: PanelContribution = {
  id: "backlinks",
  title: SECTION_REGISTRY.backlinks.title,
  body: () => createElement(LinksPanel),
};
