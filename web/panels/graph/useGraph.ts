import { useIndexStore } from "../../app/stores/indexStore";
import { buildGraph, type Graph } from "./graphModel";

// The graph of the index, built once per index contents and option pair and shared by every view
// that asks for the same pair.

let builtFor: { notes: unknown; resolver: unknown } | null = null;
const built = new Map<string, Graph>();

export function graphOfIndex(unlinked: boolean, missing: boolean): Graph {
  const { notes, resolver } = useIndexStore.getState();
  if (builtFor?.notes !== notes || builtFor.resolver !== resolver) {
    builtFor = { notes, resolver };
    built.clear();
  }
  const key = `${unlinked}:${missing}`;
  let graph = built.get(key);
  if (!graph) {
    graph = buildGraph(notes, resolver, { unlinked, missing });
    built.set(key, graph);
  }
  return graph;
}

/** The graph with the given options, rebuilt only when the index changes. */
export function useGraph(unlinked = true, missing = false): Graph {
  useIndexStore((s) => s.notes);
  useIndexStore((s) => s.resolver);
  return graphOfIndex(unlinked, missing);
}
