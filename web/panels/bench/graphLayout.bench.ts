// The cost of laying out a 2,000-note graph: building the simulation (placement), one tick with
// Barnes-Hut repulsion, and settling it (at most 400 ticks), as the layout worker does for large
// vaults. Run with `npm run bench:graph` (GRAPH_BENCH_NODES sets the size); not part of `npm test`.
import { bench, describe } from "vitest";
import { Simulation, type LayoutGraph } from "../graph/simulation";

const count = Number(process.env.GRAPH_BENCH_NODES ?? 2000);

// A vault-like graph: each note links to its predecessor and to two notes chosen by a fixed
// stride, so that a few hubs gather many links.
function vaultGraph(n: number): LayoutGraph {
  const pairs = new Set<number>();
  const edges: number[] = [];
  const add = (a: number, b: number) => {
    if (a === b) return;
    const [lo, hi] = a < b ? [a, b] : [b, a];
    if (pairs.has(lo * n + hi)) return;
    pairs.add(lo * n + hi);
    edges.push(lo, hi);
  };
  for (let i = 1; i < n; i++) {
    add(i, i - 1);
    add(i, (i * 7) % 97);
    if (i % 3 === 0) add(i, (i * 31) % n);
  }
  const degrees = new Uint32Array(n);
  for (const v of edges) degrees[v]++;
  return { ids: Array.from({ length: n }, (_, i) => `notes/n${i}.md`), degrees, edges };
}

const graph = vaultGraph(count);
const warm = new Simulation(graph);
const opts = { iterations: 5, warmupIterations: 1, time: 0, warmupTime: 0 };

describe(`${count} nodes, ${graph.edges.length / 2} links`, () => {
  bench("create (placement)", () => void new Simulation(graph), opts);
  bench("one tick (Barnes-Hut)", () => {
    warm.alpha = 0.5;
    warm.tick();
  }, opts);
  bench("settle (up to 400 ticks)", () => new Simulation(graph).settle(), { ...opts, iterations: 2 });
});
