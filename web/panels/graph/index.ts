import { createElement, lazy } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution } from "../../app/ui/contribution";
import { LocalGraphPanel } from "./LocalGraphPanel";

export { VaultGraphWidget, useHasLinks } from "./VaultGraphWidget";

/** The graph dialog, loaded on first use. */
export const GraphModal = lazy(() => import("./GraphModal"));

export const localGraphPanel: PanelContribution = {
  id: "graph",
  title: SECTION_REGISTRY.graph.title,
  body: () => createElement(LocalGraphPanel),
};
