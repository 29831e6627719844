import { afterEach, describe, expect, it } from "vitest";
import { createLayoutRunner, type LayoutAnswer } from "./layoutWorker";
import { clearPositionCache, positionKey, readPositions, storePositions } from "./positionCache";
import { seedsOf } from "./serialise";
import { layoutParams, mulberry32, Simulation, type LayoutGraph } from "./simulation";

// A ring of n nodes with a chord every seventh node, as flattened edge pairs.
function ring(n: number): LayoutGraph {
  const edges: number[] = [];
  for (let i = 0; i < n; i++) edges.push(Math.min(i, (i + 1) % n), Math.max(i, (i + 1) % n));
  for (let i = 0; i + 3 < n; i += 7) edges.push(i, i + 3);
  const degrees = new Uint32Array(n);
  for (const v of edges) degrees[v]++;
  return { ids: Array.from({ length: n }, (_, i) => `n${i}.md`), degrees, edges };
}

describe("the force layout", () => {
  it("mulberry32 seeded with 1 matches the reference generator", () => {
    const random = mulberry32(1);
    expect([random(), random(), random()].map((v) => v.toFixed(8))).toEqual(["0.62707394", "0.00273572", "0.52744704"]);
  });

  it("gives the same positions for the same graph and seed, and other ones for another seed", () => {
    const run = (seed: number) => {
      const sim = new Simulation(ring(60), null, layoutParams, seed);
      for (let t = 0; t < 50; t++) sim.tick();
      return [...sim.x, ...sim.y];
    };
    expect(run(1)).toEqual(run(1));
    expect(run(2)).not.toEqual(run(1));
  });

  it("switches to Barnes-Hut above 160 nodes", () => {
    expect([160, 161].map((n) => new Simulation(ring(n)).barnesHut)).toEqual([false, true]);
  });

  it("Barnes-Hut repulsion stays close to the exact forces", () => {
    const graph: LayoutGraph = { ...ring(300), edges: [] };
    const exact = new Simulation(graph, null, { ...layoutParams, bruteLimit: 1000 });
    const approx = new Simulation(graph);
    expect([exact.barnesHut, approx.barnesHut]).toEqual([false, true]);
    exact.tick();
    approx.tick();
    let error = 0;
    let total = 0;
    for (let i = 0; i < graph.ids.length; i++) {
      error += Math.hypot(exact.vx[i] - approx.vx[i], exact.vy[i] - approx.vy[i]);
      total += Math.hypot(exact.vx[i], exact.vy[i]);
    }
    expect(error / total).toBeLessThan(0.05);
  });

  it("settles a small graph near the link distance, keeps pinned nodes and starts from seeds", () => {
    const pair: LayoutGraph = { ids: ["a", "b"], degrees: [1, 1], edges: [0, 1] };
    const sim = new Simulation(pair);
    sim.pin(0, 0, 0);
    sim.settle(150);
    expect(sim.isSettled()).toBe(true);
    expect([sim.x[0], sim.y[0]]).toEqual([0, 0]);
    const d = Math.hypot(sim.x[1], sim.y[1]);
    expect(d).toBeGreaterThan(30);
    expect(d).toBeLessThan(60);

    const seeded = new Simulation(pair, sim.snapshot());
    expect([seeded.x[1], seeded.y[1]]).toEqual([sim.x[1], sim.y[1]]);
  });

  it("places an unseeded node beside its placed neighbour, others on the spiral", () => {
    const sim = new Simulation({ ids: ["hub", "leaf", "lone"], degrees: [1, 1, 0], edges: [0, 1] }, new Map([["hub", { x: 500, y: 500 }]]));
    expect(Math.hypot(sim.x[1] - 500, sim.y[1] - 500)).toBeCloseTo(0.6 * layoutParams.linkDistance);
    expect(Math.hypot(sim.x[2], sim.y[2])).toBeCloseTo(16 * Math.sqrt(0.5));
  });
});

describe("the layout worker", () => {
  it("posts the page's own layout at once and on its timer, follows pins, and stops", () => {
    const answers: LayoutAnswer[] = [];
    const timers: (() => void)[] = [];
    let cleared = 0;
    const handle = createLayoutRunner({
      post: (a) => answers.push(a),
      setTimer: (run) => timers.push(run),
      clearTimer: () => cleared++,
      now: () => 0,
    });
    const graph = ring(20);
    handle({ type: "init", graph: { ids: [...graph.ids], degrees: graph.degrees as Uint32Array, edges: Uint32Array.from(graph.edges) }, alpha: 1, pinned: [{ index: 3, x: 7, y: 9 }] });
    expect(answers).toHaveLength(1);
    timers.shift()!();
    expect(answers).toHaveLength(2);

    const page = new Simulation(graph);
    page.pin(3, 7, 9);
    for (let t = 0; t < 3; t++) page.tick();
    expect([...answers[1].x]).toEqual([...Float32Array.from(page.x)]);
    expect([answers[1].x[3], answers[1].y[3]]).toEqual([7, 9]);

    handle({ type: "stop" });
    expect(cleared).toBe(1);
    timers.shift()?.();
    expect(answers).toHaveLength(2);
  });

  it("reads seeds back from the serialised form", () => {
    expect(seedsOf({ ids: ["a", "b"], degrees: new Uint32Array(2), edges: new Uint32Array(0), seedX: Float64Array.of(1, 0), seedY: Float64Array.of(2, 0), seeded: Uint8Array.of(1, 0) })).toEqual(
      new Map([["a", { x: 1, y: 2 }]]),
    );
  });
});

describe("the position cache", () => {
  afterEach(clearPositionCache);
  it("keeps eight layouts, dropping the least recently read or stored", () => {
    const at = (x: number) => new Map([["n", { x, y: 0 }]]);
    for (let i = 0; i < 8; i++) storePositions(positionKey("/v", `k${i}`), at(i));
    expect(readPositions("/v:k0")?.get("n")?.x).toBe(0);
    storePositions("/v:k8", at(8));
    expect(readPositions("/v:k1")).toBeNull();
    expect(readPositions("/v:k0")).not.toBeNull();
    expect(readPositions("/v:k8")?.get("n")?.x).toBe(8);
    expect(readPositions("/w:k0")).toBeNull();
  });
});
