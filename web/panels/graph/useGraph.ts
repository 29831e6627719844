import { useIndexStore } from "../../app/stores/indexStore";
import type { IndexEntry } from "../../app/core/records";
import { buildGraph, noteNodeTitle, type Graph } from "./graphModel";

// The graph of the index, built once per index contents and option pair and shared by every view
// that asks for the same pair.

let builtFor: { notes: readonly IndexEntry[]; resolver: unknown } | null = null;
const built = new Map<string, Graph>();

export function graphOfIndex(unlinked: boolean, missing: boolean): Graph {
  const { notes, resolver } = useIndexStore.getState();
  if (builtFor?.notes !== notes || builtFor.resolver !== resolver) {
    // The same resolver means no note's title, aliases or links changed (a save of the note being
    // typed): the graphs keep their edges and only take the new details of the notes.
    const kept = builtFor?.resolver === resolver ? withNoteDetails(builtFor.notes, notes, built) : null;
    builtFor = { notes, resolver };
    built.clear();
    if (kept) for (const [key, graph] of kept) built.set(key, graph);
  }
  const key = `${unlinked}:${missing}`;
  let graph = built.get(key);
  if (!graph) {
    graph = buildGraph(notes, resolver, { unlinked, missing });
    built.set(key, graph);
  }
  return graph;
}

/** The graphs with the nodes of the notes changed between `before` and `after` brought up to date; null if notes came or went. */
function withNoteDetails(before: readonly IndexEntry[], after: readonly IndexEntry[], graphs: Map<string, Graph>): Map<string, Graph> | null {
  if (before.length !== after.length) return null;
  const changed: IndexEntry[] = [];
  for (let i = 0; i < after.length; i++) {
    if (before[i] === after[i]) continue;
    if (before[i].rel !== after[i].rel) return null;
    changed.push(after[i]);
  }
  const out = new Map<string, Graph>();
  for (const [key, graph] of graphs) {
    const nodes = [...graph.nodes];
    for (const note of changed) {
      const at = graph.byId.get(note.rel);
      if (at !== undefined) nodes[at] = { ...nodes[at], title: noteNodeTitle(note), tags: note.tags, words: note.words };
    }
    out.set(key, { ...graph, nodes });
  }
  return out;
}

/** The graph with the given options, rebuilt only when the index changes. */
export function useGraph(unlinked = true, missing = false): Graph {
  useIndexStore((s) => s.notes);
  useIndexStore((s) => s.resolver);
  return graphOfIndex(unlinked, missing);
}
