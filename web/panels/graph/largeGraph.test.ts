import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildLinkResolver } from "../../app/model/resolver";
import { buildGraph, groupGraph, type Graph } from "./graphModel";
import { byDegree, GraphScene } from "./graphScene";
import { createLayoutRunner, type LayoutAnswer, type LayoutMessage } from "./layoutWorker";
import { clearPositionCache, positionKey, storePositions } from "./positionCache";
import { layoutGraph } from "./serialise";
import { Simulation } from "./simulation";

// Above 800 nodes the scene hands the layout to its worker, which alone places the nodes: here the
// worker is the real layout runner behind a stand-in for the browser's Worker, answering when told.

class TestWorker {
  static made: TestWorker[] = [];
  onmessage: ((event: MessageEvent<LayoutAnswer>) => void) | null = null;
  onerror: (() => void) | null = null;
  answers: LayoutAnswer[] = [];
  private readonly handle = createLayoutRunner({
    post: (answer) => this.answers.push(answer),
    setTimer: () => 0,
    clearTimer: () => {},
    now: () => 0,
  });
  constructor() {
    TestWorker.made.push(this);
  }
  postMessage(message: LayoutMessage): void {
    this.handle(message);
  }
  terminate(): void {}
  /** Delivers the answers posted so far. */
  deliver(): void {
    for (const answer of this.answers.splice(0)) this.onmessage?.({ data: answer } as MessageEvent<LayoutAnswer>);
  }
}

function chain(n: number): Graph {
  const notes = Array.from({ length: n }, (_, i) => ({
    rel: `N${i}.md`,
    title: `N${i}`,
    tags: [],
    words: 1,
    aliases: [],
    links: [...(i > 0 ? [{ target: `N${i - 1}`, kind: "wiki" as const }] : []), { target: `N${(i * 7) % 40}`, kind: "wiki" as const }],
  }));
  return buildGraph(notes, buildLinkResolver(notes));
}

type Inside = { sim: Simulation; camera: { x: number; y: number; k: number } };
let box: HTMLDivElement;
let scene: GraphScene | null = null;

function open(graph: Graph, currentId: string | null = null): Inside {
  scene = new GraphScene(box.querySelector("canvas")!, box);
  scene.update({
    graph,
    grouping: groupGraph(graph, "none"),
    currentId,
    highlight: null,
    showLabels: true,
    compact: false,
    pinCurrent: currentId !== null,
    layoutKey: "large",
    root: "/vault",
    onOpen: () => {},
    onHover: () => {},
  });
  return scene as unknown as Inside;
}

/** What the page placed before the worker took over: the same layout, built here. */
function pagePlacement(graph: Graph, seeds: Map<string, { x: number; y: number }> | null, pinned = -1): Simulation {
  const sim = new Simulation(layoutGraph(graph), seeds);
  if (pinned >= 0) sim.pin(pinned, 0, 0);
  return sim;
}

beforeEach(() => {
  TestWorker.made = [];
  vi.stubGlobal("Worker", TestWorker);
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  box = document.createElement("div");
  Object.defineProperty(box, "clientWidth", { value: 400 });
  Object.defineProperty(box, "clientHeight", { value: 300 });
  box.append(document.createElement("canvas"));
  document.body.append(box);
});

afterEach(() => {
  scene?.dispose();
  scene = null;
  box.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  clearPositionCache();
});

describe("a large graph's layout", () => {
  it("stays on the page up to 800 nodes and goes to the worker from 801", () => {
    const small = chain(800);
    const inside = open(small);
    expect(TestWorker.made).toHaveLength(0);
    expect([...inside.sim.x]).toEqual([...pagePlacement(small, null).x]);
    scene!.dispose();

    open(chain(801));
    expect(TestWorker.made).toHaveLength(1);
  });

  it.each([
    ["without seeds", false, null],
    ["from stored positions, with the current note pinned", true, "N5.md"],
  ])("shows the page's own placement once the worker answers, %s", (_, seeded, currentId) => {
    const graph = chain(900);
    const seeds = seeded ? new Map(graph.nodes.slice(0, 450).map((node, i) => [node.id, { x: i * 3 - 600, y: (i % 17) * 11 }])) : null;
    if (seeds) storePositions(positionKey("/vault", "large"), seeds);
    const pinned = currentId ? graph.byId.get(currentId)! : -1;
    const inside = open(graph, currentId);
    const worker = TestWorker.made[0];
    worker.deliver();
    const page = pagePlacement(graph, seeds, pinned);
    expect([...inside.sim.x]).toEqual([...Float32Array.from(page.x)]);
    expect([...inside.sim.y]).toEqual([...Float32Array.from(page.y)]);
    expect(inside.sim.alpha).toBe(seeded ? 0.35 : 1);
  });

  it("lays out on the page, from the same placement, when the worker fails before answering", () => {
    const graph = chain(900);
    const inside = open(graph);
    const worker = TestWorker.made[0];
    worker.onerror!();
    worker.deliver();
    const page = pagePlacement(graph, null);
    expect([...inside.sim.x]).toEqual([...page.x]);
    expect(inside.camera.k).toBeGreaterThan(0);
    expect(Number.isFinite(inside.camera.x)).toBe(true);
  });

  it("orders nodes by degree, highest first and by index among equals", () => {
    const degrees = [0, 3, 1, 3, 0, 7, 1];
    const sorted = degrees.map((_, i) => i).sort((a, b) => degrees[b] - degrees[a] || a - b);
    expect(byDegree(degrees)).toEqual(sorted);
    expect(byDegree([])).toEqual([]);
  });
});
