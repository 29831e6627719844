import type { Graph } from "./graphModel";
import type { LayoutGraph, Point, Seeds } from "./simulation";

// The graph as the layout worker receives it: ids, degrees and edge pairs in typed arrays, and
// the seed positions where they exist.

export interface SerialGraph {
  ids: string[];
  degrees: Uint32Array;
  edges: Uint32Array;
  seedX?: Float64Array;
  seedY?: Float64Array;
  seeded?: Uint8Array;
}

export function layoutGraph(graph: Graph): LayoutGraph {
  const edges = new Uint32Array(graph.edges.length * 2);
  graph.edges.forEach(({ a, b }, e) => {
    edges[2 * e] = a;
    edges[2 * e + 1] = b;
  });
  return { ids: graph.nodes.map((n) => n.id), degrees: Uint32Array.from(graph.nodes, (n) => n.degree), edges };
}

export function serialiseGraph(graph: Graph | LayoutGraph, seeds: Seeds | null): SerialGraph {
  const base = "nodes" in graph ? layoutGraph(graph) : graph;
  const out: SerialGraph = { ids: [...base.ids], degrees: base.degrees as Uint32Array, edges: base.edges as Uint32Array };
  if (seeds && seeds.size > 0) {
    const n = out.ids.length;
    out.seedX = new Float64Array(n);
    out.seedY = new Float64Array(n);
    out.seeded = new Uint8Array(n);
    out.ids.forEach((id, i) => {
      const p = seeds.get(id);
      if (!p) return;
      out.seedX![i] = p.x;
      out.seedY![i] = p.y;
      out.seeded![i] = 1;
    });
  }
  return out;
}

export function seedsOf(serial: SerialGraph): Map<string, Point> | null {
  if (!serial.seeded || !serial.seedX || !serial.seedY) return null;
  const seeds = new Map<string, Point>();
  serial.ids.forEach((id, i) => {
    if (serial.seeded![i]) seeds.set(id, { x: serial.seedX![i], y: serial.seedY![i] });
  });
  return seeds;
}
