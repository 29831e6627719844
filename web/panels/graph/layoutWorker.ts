import { seedsOf, type SerialGraph } from "./serialise";
import { Simulation } from "./simulation";

// The layout of large graphs, off the page's thread: ticks on its own 34 ms timer, at most 12 ms
// each time, and posts whole position arrays. Kept apart from the worker's entry file so that it
// can be driven in tests with a fake post and timer.

export type LayoutMessage =
  | { type: "init"; graph: SerialGraph; alpha: number; pinned: { index: number; x: number; y: number }[] }
  | { type: "pin"; index: number; x: number; y: number }
  | { type: "unpin"; index: number }
  | { type: "reheat"; alpha: number }
  | { type: "stop" };

export interface LayoutAnswer {
  x: Float32Array;
  y: Float32Array;
  alpha: number;
  settled: boolean;
}

export interface WorkerHost {
  post(answer: LayoutAnswer): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  now(): number;
}

const tickEvery = Math.ceil(1000 / 30);
const sliceMs = 12;

export function createLayoutRunner(host: WorkerHost): (message: LayoutMessage) => void {
  let sim: Simulation | null = null;
  let timer: unknown = null;

  const post = () => {
    if (!sim) return;
    host.post({ x: Float32Array.from(sim.x), y: Float32Array.from(sim.y), alpha: sim.alpha, settled: sim.isSettled() });
  };
  const stopTimer = () => {
    if (timer !== null) host.clearTimer(timer);
    timer = null;
  };
  const run = () => {
    timer = null;
    if (!sim) return;
    const start = host.now();
    const most = sim.alpha > 0.35 ? 3 : 2;
    for (let t = 0; t < most && !sim.isSettled() && host.now() - start < sliceMs; t++) sim.tick();
    post();
    if (!sim.isSettled()) timer = host.setTimer(run, tickEvery);
  };
  const start = () => {
    if (timer === null && sim && !sim.isSettled()) timer = host.setTimer(run, tickEvery);
  };

  return (message) => {
    switch (message.type) {
      case "init": {
        stopTimer();
        const g = message.graph;
        sim = new Simulation({ ids: g.ids, degrees: g.degrees, edges: g.edges }, seedsOf(g));
        sim.alpha = message.alpha;
        for (const p of message.pinned) sim.pin(p.index, p.x, p.y);
        post();
        start();
        break;
      }
      case "pin":
        sim?.pin(message.index, message.x, message.y);
        start();
        break;
      case "unpin":
        sim?.unpin(message.index);
        start();
        break;
      case "reheat":
        sim?.reheat(message.alpha);
        start();
        break;
      case "stop":
        stopTimer();
        sim = null;
        break;
    }
  };
}
