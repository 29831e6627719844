import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution } from "../../app/ui/contribution";
import { LookBackPanel } from "./LookBackPanel";

export const lookBackPanel: PanelContribution = {
  id: "resurface",
  title: SECTION_REGISTRY.resurface.title,
  body: () => createElement(LookBackPanel),
};
