import type { IndexEntry } from "../../app/core/records";
import type { LinkResolver } from "../../app/model/resolver";

// The note graph of the vault, built from the front end's copy of the index: one node per note,
// one undirected edge per linked pair, and optionally a "missing" node per wiki-link target
// that has no note yet. Pure functions over plain records, shared by the views, the insights
// and the health dialogs.

export interface GraphNode {
  id: string;
  title: string;
  folder: string;
  tags: readonly string[];
  words: number;
  degree: number;
  ghost: boolean;
}

export interface GraphEdge {
  a: number;
  b: number;
}

export interface Graph {
  nodes: GraphNode[];
  edges: GraphEdge[];
  byId: Map<string, number>;
  neighbors: number[][];
}

export interface GraphOptions {
  unlinked?: boolean;
  missing?: boolean;
}

type GraphNote = Pick<IndexEntry, "rel" | "title" | "tags" | "words" | "links">;

const fileTitle = (rel: string) => (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");
const folderOf = (rel: string) => (rel.includes("/") ? rel.slice(0, rel.indexOf("/")) : "");

/** Fills in degrees, neighbour lists and the id map from nodes and edges (a < b, each pair once). */
function assemble(nodes: GraphNode[], edges: GraphEdge[]): Graph {
  const neighbors: number[][] = nodes.map(() => []);
  for (const { a, b } of edges) {
    neighbors[a].push(b);
    neighbors[b].push(a);
  }
  nodes.forEach((node, i) => (node.degree = neighbors[i].length));
  return { nodes, edges, byId: new Map(nodes.map((n, i) => [n.id, i])), neighbors };
}

export const noteNodeTitle = (note: Pick<GraphNote, "rel" | "title">) => note.title || fileTitle(note.rel);

export function buildGraph(notes: readonly GraphNote[], resolver: LinkResolver, options: GraphOptions = {}): Graph {
  const { unlinked = true, missing = false } = options;
  const nodes: GraphNode[] = notes.map((note) => ({
    id: note.rel,
    title: noteNodeTitle(note),
    folder: folderOf(note.rel),
    tags: note.tags,
    words: note.words,
    degree: 0,
    ghost: false,
  }));
  const byId = new Map(nodes.map((n, i) => [n.id, i]));
  const seen = new Set<number>();
  const edges: GraphEdge[] = [];
  const addEdge = (x: number, y: number) => {
    if (x === y) return;
    const a = Math.min(x, y);
    const b = Math.max(x, y);
    // Pairs are keyed as one number; node counts stay far below 2^26.
    const key = a * 67_108_864 + b;
    if (seen.has(key)) return;
    seen.add(key);
    edges.push({ a, b });
  };
  notes.forEach((note, from) => {
    for (const link of note.links) {
      const target = resolver.resolve(link.target, note.rel, link.kind);
      const to = target === null ? undefined : byId.get(target);
      if (to !== undefined) {
        addEdge(from, to);
        continue;
      }
      if (link.kind !== "wiki" || !missing || target !== null) continue;
      const written = link.target.trim();
      if (!written) continue;
      const id = `?${written.toLowerCase()}`;
      let ghost = byId.get(id);
      if (ghost === undefined) {
        ghost = nodes.length;
        nodes.push({ id, title: written, folder: "", tags: [], words: 0, degree: 0, ghost: true });
        byId.set(id, ghost);
      }
      addEdge(from, ghost);
    }
  });
  const graph = assemble(nodes, edges);
  if (unlinked) return graph;
  return subGraph(graph, graph.nodes.flatMap((n, i) => (n.degree > 0 ? [i] : [])));
}

/** The graph of the given nodes, in graph order, with the edges between them. */
export function subGraph(graph: Graph, indexes: Iterable<number>): Graph {
  const keep = [...new Set(indexes)].sort((x, y) => x - y);
  const remap = new Map(keep.map((old, i) => [old, i]));
  const nodes = keep.map((i) => ({ ...graph.nodes[i] }));
  const edges: GraphEdge[] = [];
  for (const { a, b } of graph.edges) {
    const na = remap.get(a);
    const nb = remap.get(b);
    if (na !== undefined && nb !== undefined) edges.push({ a: Math.min(na, nb), b: Math.max(na, nb) });
  }
  return assemble(nodes, edges);
}

export function bestConnected(graph: Graph, count: number): Graph {
  if (graph.nodes.length <= count) return graph;
  const order = graph.nodes.map((_, i) => i).sort((x, y) => graph.nodes[y].degree - graph.nodes[x].degree || x - y);
  return subGraph(graph, order.slice(0, count));
}

/** Breadth-first from the node up to `depth` links away, stopping as soon as `cap` nodes are met. */
export function neighbourhood(graph: Graph, id: string, depth: number, cap = 300): Set<number> {
  const start = graph.byId.get(id);
  const found = new Set<number>();
  if (start === undefined || cap <= 0) return found;
  found.add(start);
  let level = [start];
  for (let d = 0; d < depth && found.size < cap; d++) {
    const next: number[] = [];
    for (const i of level) {
      for (const j of graph.neighbors[i]) {
        if (found.has(j)) continue;
        found.add(j);
        next.push(j);
        if (found.size >= cap) return found;
      }
    }
    if (next.length === 0) break;
    level = next;
  }
  return found;
}

export function searchGraph(graph: Graph, text: string): Set<number> {
  const query = text.trim().toLowerCase();
  const found = new Set<number>();
  if (!query) return found;
  if (query.startsWith("#")) {
    const tag = query.slice(1);
    if (!tag) return found;
    graph.nodes.forEach((node, i) => {
      if (node.tags.some((t) => t.toLowerCase() === tag || t.toLowerCase().startsWith(`${tag}/`))) found.add(i);
    });
    return found;
  }
  graph.nodes.forEach((node, i) => {
    if (
      node.title.toLowerCase().includes(query) ||
      node.id.replace(/\.md$/i, "").toLowerCase().includes(query) ||
      node.tags.some((t) => t.toLowerCase().includes(query))
    )
      found.add(i);
  });
  return found;
}

export type GroupMode = "folder" | "tag" | "none";

export interface LegendEntry {
  key: string;
  label: string;
  count: number;
  colour: number;
}

export interface Grouping {
  groups: number[];
  legend: LegendEntry[];
}

const byCountThenKey = (counts: Map<string, number>) =>
  [...counts].sort((x, y) => y[1] - x[1] || (x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0));

function tally<T>(items: Iterable<T>, key: (item: T) => string, into = new Map<string, number>()): Map<string, number> {
  for (const item of items) {
    const k = key(item);
    into.set(k, (into.get(k) ?? 0) + 1);
  }
  return into;
}

export function groupGraph(graph: Graph, mode: GroupMode, basis: Graph = graph): Grouping {
  if (mode === "none") return { groups: graph.nodes.map(() => -1), legend: [] };
  let keyOf: (node: GraphNode) => string;
  if (mode === "folder") keyOf = (node) => (node.ghost ? "" : node.folder);
  else {
    const tagCounts = tally(basis.nodes.flatMap((n) => n.tags), (t) => t);
    keyOf = (node) => {
      if (node.ghost || node.tags.length === 0) return "";
      let best = node.tags[0];
      for (const tag of node.tags) {
        const diff = (tagCounts.get(tag) ?? 0) - (tagCounts.get(best) ?? 0);
        if (diff > 0 || (diff === 0 && tag < best)) best = tag;
      }
      return best;
    };
  }
  const rank = new Map<string, number>();
  for (const [key] of byCountThenKey(tally(basis.nodes, keyOf))) if (key) rank.set(key, rank.size);
  const keys = graph.nodes.map(keyOf);
  const groups = keys.map((key) => (key ? (rank.get(key) ?? -1) : -1));
  const legend = byCountThenKey(tally(keys.filter(Boolean), (k) => k)).map(([key, count]) => ({
    key,
    label: mode === "tag" ? `#${key}` : key,
    count,
    colour: rank.get(key) ?? -1,
  }));
  return { groups, legend };
}

const darkPalette = ["#CDB27B", "#5EB698", "#E58B44", "#7FA3C7", "#D96868", "#A58BC4", "#9BB06E", "#E2572B"];
const lightPalette = ["#785913", "#256C54", "#8A4B22", "#3F6A94", "#7A2E2E", "#6B4E8F", "#5A6F2E", "#A8330F"];

export function groupColour(index: number, scheme: "dark" | "light", muted: string): string {
  if (index < 0) return muted;
  const palette = scheme === "light" ? lightPalette : darkPalette;
  return palette[Math.min(index, palette.length - 1)];
}

export interface UnlinkedCandidate {
  rel?: string;
  id?: string;
  words: number;
  blank?: boolean;
  degree: number;
}

export function isUnlinkedNote(
  note: UnlinkedCandidate,
  hasLinks: boolean,
  options: { dailyFolder?: string | null; includeEmpty?: boolean } = {},
): boolean {
  if (hasLinks || note.degree > 0) return false;
  const folder = (options.dailyFolder ?? "").replace(/^\/+|\/+$/g, "").toLowerCase();
  const path = (note.rel ?? note.id ?? "").toLowerCase();
  if (folder && path.startsWith(`${folder}/`)) return false;
  if (options.includeEmpty === false && (note.blank ?? note.words === 0)) return false;
  return true;
}

export interface GraphStats {
  notes: number;
  links: number;
  orphans: number;
  hubs: { id: string; title: string; degree: number }[];
}

export function graphStats(graph: Graph, top = 10): GraphStats {
  const real = graph.nodes.filter((n) => !n.ghost);
  const hubs = real
    .filter((n) => n.degree > 0)
    .sort((x, y) => y.degree - x.degree || x.title.localeCompare(y.title))
    .slice(0, top)
    .map(({ id, title, degree }) => ({ id, title, degree }));
  return {
    notes: real.length,
    links: graph.edges.length,
    orphans: real.filter((n) => isUnlinkedNote(n, n.degree > 0)).length,
    hubs,
  };
}

/** FNV-1a over ids and edges: graphs with the same signature share their layout. */
export function layoutSignature(graph: Graph): string {
  // FNV-1a over the ids' code units (each id ended by 124) and the edge ends, written out inline
  // as it runs over every character of a large vault's ids when a graph opens.
  let hash = 2166136261;
  for (const node of graph.nodes) {
    const id = node.id;
    for (let i = 0; i < id.length; i++) hash = Math.imul(hash ^ id.charCodeAt(i), 16777619) >>> 0;
    hash = Math.imul(hash ^ 124, 16777619) >>> 0;
  }
  for (const { a, b } of graph.edges) {
    hash = Math.imul(hash ^ (a + 1), 16777619) >>> 0;
    hash = Math.imul(hash ^ (b + 100003), 16777619) >>> 0;
  }
  return `${graph.nodes.length}:${graph.edges.length}:${hash.toString(36)}`;
}

export function nodeRadius(degree: number, ghost: boolean): number {
  return ghost ? 3.5 : Math.min(4 + 1.9 * Math.sqrt(degree), 15);
}
