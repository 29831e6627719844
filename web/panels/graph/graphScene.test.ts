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
