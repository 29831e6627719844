import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildLinkResolver } from "../../app/model/resolver";
import { buildGraph, groupGraph } from "./graphModel";
import { GraphScene, type SceneProps } from "./graphScene";
import { clearPositionCache, readPositions } from "./positionCache";

// The canvas's pointer rules on a real scene (jsdom draws nothing, so hits fall back to trying
// every node). Reduced motion puts a focused node at the centre at once.

const notes = ["A", "B", "C"].map((name, i, all) => ({ rel: `${name}.md`, title: name, tags: [], words: 3, aliases: [], links: [{ target: all[(i + 1) % 3], kind: "wiki" as const }] }));
const graph = buildGraph(notes, buildLinkResolver(notes));

let box: HTMLDivElement;
let canvas: HTMLCanvasElement;
let scene: GraphScene;
const opened: string[] = [];

function props(): SceneProps {
  return {
    graph,
    grouping: groupGraph(graph, "none"),
    currentId: null,
    highlight: null,
    showLabels: true,
    compact: false,
    pinCurrent: false,
    layoutKey: "test",
    root: "/vault",
    onOpen: (id) => opened.push(id),
    onHover: () => {},
  };
}

const pointer = (type: string, x: number, y: number) => canvas.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true }));

beforeEach(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: query.includes("reduce"), addEventListener() {}, removeEventListener() {} }));
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  box = document.createElement("div");
  Object.defineProperty(box, "clientWidth", { value: 400 });
  Object.defineProperty(box, "clientHeight", { value: 300 });
  canvas = document.createElement("canvas");
  box.append(canvas);
  document.body.append(box);
  opened.length = 0;
  scene = new GraphScene(canvas, box);
  scene.update(props());
  scene.focusNode("B.md");
});

afterEach(() => {
  scene.dispose();
  box.remove();
  vi.unstubAllGlobals();
  clearPositionCache();
});

describe("the graph canvas", () => {
  it.each([
    ["a click", 0, ["B.md"]],
    ["a drag of 3 px", 3, ["B.md"]],
    ["a drag of 5 px", 5, []],
  ])("%s on a node opens it only when it did not move", (_, distance, expected) => {
    pointer("pointerdown", 200, 150);
    pointer("pointermove", 200 + distance, 150);
    pointer("pointerup", 200 + distance, 150);
    expect(opened).toEqual(expected);
  });

  it("pans on empty space without opening anything, and leaves its positions in the cache", () => {
    pointer("pointerdown", 5, 5);
    pointer("pointermove", 60, 5);
    pointer("pointerup", 60, 5);
    // The camera followed the pointer, so the node is no longer under the centre.
    pointer("pointerdown", 200, 150);
    pointer("pointerup", 200, 150);
    expect(opened).toEqual([]);
    scene.dispose();
    expect([...(readPositions("/vault:test")?.keys() ?? [])]).toEqual(["A.md", "B.md", "C.md"]);
  });
});

describe("drawing", () => {
  // A chain of 30 notes, zoomed in on its middle, so that both ends lie far outside the canvas.
  const chain = Array.from({ length: 30 }, (_, i) => ({ rel: `N${i}.md`, title: `N${i}`, tags: [], words: 3, aliases: [], links: i > 0 ? [{ target: `N${i - 1}`, kind: "wiki" as const }] : [] }));
  const long = buildGraph(chain, buildLinkResolver(chain));

  it("draws the edges with an end near the canvas and the nodes within 30 px of it, skipping the rest", () => {
    const calls: { op: string; args: number[] }[] = [];
    const record = (op: string) => (...args: number[]) => void calls.push({ op, args });
    const ctx = new Proxy({ measureText: (text: string) => ({ width: text.length * 6 }) } as Record<string, unknown>, {
      get: (target, key: string) => (key in target ? target[key] : record(key)),
      set: () => true,
    });
    vi.mocked(HTMLCanvasElement.prototype.getContext).mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
    scene.update({ ...props(), graph: long, grouping: groupGraph(long, "none") });
    scene.focusNode("N15.md");
    scene.zoomBy(2);
    calls.length = 0;
    (scene as unknown as { draw(): void }).draw();

    const { sx, sy, drawn } = scene as unknown as { sx: Float64Array; sy: Float64Array; drawn: Float64Array };
    const beyond = (i: number, m: number) => sx[i] < -m || sy[i] < -m || sx[i] > 400 + m || sy[i] > 300 + m;
    const nodes = long.nodes.map((_, i) => i);
    // The rings of the hovered node are drawn wider than the node and are left out here.
    const arcs = calls.filter((c) => c.op === "arc").map((c) => nodes.find((i) => sx[i] === c.args[0] && sy[i] === c.args[1] && drawn[i] === c.args[2])).filter((i) => i !== undefined);
    expect(arcs).toEqual(nodes.filter((i) => !beyond(i, 30)));
    expect(arcs.length).toBeGreaterThan(2);
    expect(arcs.length).toBeLessThan(30);
    const lines = calls.filter((c) => c.op === "lineTo").length;
    expect(lines).toBe(long.edges.filter(({ a, b }) => !beyond(a, 200) || !beyond(b, 200)).length);
    expect(lines).toBeLessThan(long.edges.length);
  });
});
