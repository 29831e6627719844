import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution } from "../../app/ui/contribution";
import { StatsPanel } from "./StatsPanel";

export const statsPanel: PanelContribution = {
  id: "stats",
  title: SECTION_REGISTRY.stats.title,
  body: () => createElement(StatsPanel),
};
