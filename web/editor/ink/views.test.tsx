import { Editor } from "@tiptap/core";
import { EditorContent } from "@tiptap/react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { schemaExtensions } from "../schema/extensions";
import { CanvasPage } from "./CanvasPage";
import { decodeInkPoints, encodeInkPoints, parseInkDocument } from "./inkDocument";
import { installInkHost } from "./inkHost";
import { colorsAfterPick, offeredColors } from "./InkToolbar";

// Mounting the whole editor schema is slow on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

// jsdom has no pointer events; mouse events with the pointer's fields stand in for them.
if (typeof window.PointerEvent === "undefined") {
  class PointerEventStandIn extends MouseEvent {
    pointerId: number;
    pointerType: string;
    pressure: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 1;
      this.pointerType = init.pointerType ?? "mouse";
      this.pressure = init.pressure ?? 0;
    }
  }
  window.PointerEvent = PointerEventStandIn as unknown as typeof PointerEvent;
}

// No drawing buffer here: the live preview is skipped as where a canvas is unavailable.
HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;

// The surface has no layout here, so client coordinates are drawing units.
function stroke(surface: Element, points: [number, number][]) {
  const [first, ...rest] = points;
  fireEvent.pointerDown(surface, { clientX: first[0], clientY: first[1], button: 0, buttons: 1, pointerId: 1 });
  for (const [x, y] of rest) fireEvent.pointerMove(surface, { clientX: x, clientY: y, buttons: 1, pointerId: 1 });
  fireEvent.pointerUp(surface, { clientX: 0, clientY: 0, pointerId: 1 });
}

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
  installInkHost({});
});

function mountBlock(raw: string) {
  editor = new Editor({ extensions: schemaExtensions, content: { type: "doc", content: [{ type: "inkBlock", attrs: { raw } }] } });
  const view = render(<EditorContent editor={editor} />);
  const rawNow = () => String(editor!.state.doc.firstChild!.attrs.raw);
  return { view, rawNow, surface: () => view.container.querySelector(".qm-ink-surface")! };
}

describe("ink block view", () => {
  it("commits a stroke and moves along its own history", () => {
    const { rawNow, surface } = mountBlock('{"v":1,"w":800,"h":360,"s":[]}');
    stroke(surface(), [[10, 20]]);
    expect(parseInkDocument(rawNow()).document.s).toEqual([]);

    stroke(surface(), [
      [10, 20],
      [12, 19],
    ]);
    const drawn = parseInkDocument(rawNow()).document.s;
    expect(drawn).toEqual([{ c: "ink", t: "pen", z: 3, p: "FChkBAEA" }]);

    fireEvent.click(screen.getByRole("button", { name: "Undo stroke" }));
    expect(rawNow()).toBe('{"v":1,"w":800,"h":360,"s":[]}');
    expect(screen.getByRole("button", { name: "Undo stroke" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Redo stroke" }));
    expect(parseInkDocument(rawNow()).document.s).toEqual(drawn);
  });

  it("erases only strokes within reach, with the chosen tool and colour", () => {
    const { rawNow, surface } = mountBlock('{"v":1,"w":800,"h":360,"s":[]}');
    fireEvent.click(screen.getByRole("button", { name: "Red" }));
    fireEvent.click(screen.getByRole("button", { name: "Thick line" }));
    fireEvent.click(screen.getByRole("button", { name: "Highlighter" }));
    stroke(surface(), [
      [100, 100],
      [150, 100],
    ]);
    expect(parseInkDocument(rawNow()).document.s[0]).toMatchObject({ c: "red", t: "highlighter", z: 8 });

    fireEvent.click(screen.getByRole("button", { name: "Stroke eraser" }));
    const before = rawNow();
    fireEvent.pointerDown(surface(), { clientX: 150, clientY: 118, button: 0, buttons: 1 });
    expect(rawNow()).toBe(before);
    fireEvent.pointerDown(surface(), { clientX: 150, clientY: 117, button: 0, buttons: 1 });
    expect(parseInkDocument(rawNow()).document.s).toEqual([]);
  });

  it("grows while drawing near the bottom, up to the limit, and stores it with the stroke", () => {
    const { rawNow, surface } = mountBlock('{"v":1,"w":800,"h":2380,"s":[]}');
    stroke(surface(), [
      [10, 2360],
      [10, 2379],
      [10, 2399],
    ]);
    expect(parseInkDocument(rawNow()).document.h).toBe(2400);
  });

  it("keeps a newer format read-only: export only, and its text untouched", () => {
    const raw = '{ "v": 2, "w": 800, "h": 360, "s": [], "layers": [] }';
    const { rawNow, surface, view } = mountBlock(raw);
    expect(screen.queryByRole("button", { name: "Pen" })).toBeNull();
    expect(screen.getByRole("button", { name: "Export SVG" })).toBeTruthy();
    expect(view.container.querySelector(".qm-ink-resize-handle")).toBeNull();
    stroke(surface(), [
      [10, 20],
      [30, 40],
    ]);
    expect(rawNow()).toBe(raw);
  });

  it("exports the drawing as an SVG download and says so", () => {
    const toast = vi.fn();
    installInkHost({ toast });
    const created: Blob[] = [];
    const createObjectURL = vi.spyOn(URL, "createObjectURL").mockImplementation((b) => {
      created.push(b as Blob);
      return "blob:x";
    });
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    mountBlock('{"v":1,"w":800,"h":360,"s":[{"c":"blue","t":"pen","z":3,"p":"FChkBAEA"}]}');
    fireEvent.click(screen.getByRole("button", { name: "Export SVG" }));
    expect(created[0].type).toBe("image/svg+xml");
    expect(toast).toHaveBeenCalledWith("success", "Drawing exported", expect.stringMatching(/^drawing-\d+\.svg$/));
    click.mockRestore();
    createObjectURL.mockRestore();
  });

  it("shows the size warning for a large drawing and halves its strokes", () => {
    const pts = Array.from({ length: 6 }, (_, i) => ({ x: 10 * i, y: 10 }));
    // Blank space counts: the warning measures the stored text.
    const doc = JSON.stringify({ v: 1, w: 800, h: 360, s: [{ c: "ink", t: "pen", z: 3, p: encodeInkPoints(pts) }] });
    const { rawNow } = mountBlock(doc.slice(0, -1) + " ".repeat(262_144) + "}");
    expect(screen.getByText("Drawing is large (> 256 KB)")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Simplify strokes" }));
    const points = decodeInkPoints(parseInkDocument(rawNow()).document.s[0].p);
    expect(points.map((p) => p.x)).toEqual([0, 10, 30, 50]);
    expect(screen.queryByText("Drawing is large (> 256 KB)")).toBeNull();
  });
});

describe("handwriting page", () => {
  let text: string;
  let edits: string[];
  beforeEach(() => {
    text = "---\nlayout: canvas\n---\n\n# Sketch\n";
    edits = [];
    installInkHost({
      editNote: async (_rel, transform) => {
        text = transform(text);
        edits.push(text);
        return true;
      },
    });
  });

  it("appends a drawing to a page without one, on the first stroke", async () => {
    const view = render(<CanvasPage rel="Sketch.md" text={text} page={undefined} onText={() => {}} />);
    const surface = view.container.querySelector(".qm-ink-surface")!;
    await act(async () =>
      stroke(surface, [
        [10.4, 20.6],
        [12, 19],
      ]),
    );
    expect(edits).toEqual(['---\nlayout: canvas\n---\n\n# Sketch\n\n```korvane-ink\n{"v":1,"w":800,"h":1000,"s":[{"c":"ink","t":"pen","z":3,"p":"FCpkBAMA"}]}\n```\n']);
    expect(decodeInkPoints("FCpkBAMA")).toEqual([
      { x: 10, y: 21, pressure: 0.5 },
      { x: 12, y: 19, pressure: 0.5 },
    ]);
  });

  it("starts over when the drawing changes outside the page, and not for its own writes", async () => {
    const view = render(<CanvasPage rel="Sketch.md" text={text} page={undefined} onText={() => {}} />);
    const surface = () => view.container.querySelector(".qm-ink-surface")!;
    await act(async () =>
      stroke(surface(), [
        [10, 20],
        [12, 19],
      ]),
    );
    view.rerender(<CanvasPage rel="Sketch.md" text={text} page={undefined} onText={() => {}} />);
    expect(screen.getByRole("button", { name: "Undo stroke" })).toHaveProperty("disabled", false);

    const outside = text.replace('"s":[{', '"s":[{"c":"red","t":"pen","z":3,"p":""},{');
    view.rerender(<CanvasPage rel="Sketch.md" text={outside} page={undefined} onText={() => {}} />);
    expect(screen.getByRole("button", { name: "Undo stroke" })).toHaveProperty("disabled", true);
    expect(view.container.querySelectorAll(".qm-ink-svg path").length).toBe(2);
  });

  it("erases while dragging, with the edge of the eraser included", async () => {
    text = '---\nlayout: canvas\n---\n```korvane-ink\n{"v":1,"w":800,"h":1000,"s":[{"c":"ink","t":"pen","z":3,"p":"FChkBAEA"},{"c":"ink","t":"pen","z":3,"p":"yAGQA2QEAQA="}]}\n```\n';
    const view = render(<CanvasPage rel="Sketch.md" text={text} page={undefined} onText={() => {}} />);
    const surface = view.container.querySelector(".qm-ink-surface")!;
    fireEvent.click(screen.getByRole("button", { name: "Stroke eraser" }));
    await act(async () => {
      // Radius 4 × 3 = 12: (22, 20) is exactly 12 from (10, 20).
      fireEvent.pointerDown(surface, { clientX: 22, clientY: 20, button: 0, buttons: 1 });
      fireEvent.pointerMove(surface, { clientX: 100, clientY: 212, buttons: 1 });
      fireEvent.pointerUp(surface, {});
    });
    expect(edits.length).toBe(2);
    expect(parseInkDocument(/```korvane-ink\n(.*)\n```/.exec(text)![1]).document.s).toEqual([]);
  });
});

describe("custom colours", () => {
  const twelve = Array.from({ length: 12 }, (_, i) => `#00000${i.toString(16)}`);

  it("offers only valid colours, at most twelve, and adds a picked one once", () => {
    expect(offeredColors(["#ABCDEF", "red", "#12345", ...twelve])).toEqual(["#abcdef", ...twelve.slice(0, 11)]);
    expect(colorsAfterPick(["#abcdef"], "#FF0000")).toEqual(["#abcdef", "#ff0000"]);
    expect(colorsAfterPick(["#abcdef"], "#ABCDEF")).toBeNull();
    expect(colorsAfterPick(twelve, "#ff0000")).toBeNull();
  });

  it("hides the add button while twelve exist and removes one on right-click", () => {
    const setInkColors = vi.fn();
    installInkHost({ useSettings: () => ({ inkColors: twelve, drawWithFinger: false, fontSize: 17, pageStyle: "plain" }), setInkColors });
    mountBlock('{"v":1,"w":800,"h":360,"s":[]}');
    expect(screen.queryByRole("button", { name: "Add a colour" })).toBeNull();
    fireEvent.contextMenu(screen.getByRole("button", { name: "Custom colour #000003. Right-click to remove it" }));
    expect(setInkColors).toHaveBeenCalledWith(twelve.filter((c) => c !== "#000003"));
  });
});
