import { openLinkTarget } from "../../editor/linkFollowing";
import { useTabsStore } from "../../app/stores/tabsStore";
import type { Graph } from "./graphModel";

/** Opens a node of the shown graph: a missing note is followed as a wiki link (creating it). */
export function openGraphNode(graph: Graph, id: string, currentRel: string | null, then?: () => void): void {
  const i = graph.byId.get(id);
  if (i === undefined) return;
  const node = graph.nodes[i];
  if (node.ghost) void openLinkTarget(node.title, "wiki", currentRel);
  else void useTabsStore.getState().openTab(node.id);
  then?.();
}
