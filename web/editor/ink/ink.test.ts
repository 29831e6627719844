import { describe, expect, it } from "vitest";
import { decodeInkPoints, encodeInkPoints, parseInkDocument, serializeInkDocument } from "./inkDocument";
import {
  canvasNoteText,
  eraseStrokes,
  growCanvasPage,
  grownBlockHeight,
  inkDrawingSvg,
  inkStrokePath,
  joinCanvasNote,
  simplifyStrokes,
  splitCanvasNote,
} from "./inkGeometry";

const bytesOf = (b64: string) => [...atob(b64)].map((c) => c.charCodeAt(0));

describe("point codec", () => {
  it("encodes the reference points to their bytes and back", () => {
    const text = encodeInkPoints([
      { x: 10, y: 20, pressure: 0.5 },
      { x: 12, y: 19, pressure: 0.5 },
    ]);
    expect(bytesOf(text)).toEqual([20, 40, 100, 4, 1, 0]);
    expect(text).toBe("FChkBAEA");
    expect(decodeInkPoints(text)).toEqual([
      { x: 10, y: 20, pressure: 0.5 },
      { x: 12, y: 19, pressure: 0.5 },
    ]);
  });

  it("rounds halves upwards and counts a missing pressure as one half", () => {
    expect(decodeInkPoints(encodeInkPoints([{ x: -3.5, y: 7.5 }]))).toEqual([{ x: -3, y: 8, pressure: 0.5 }]);
  });

  it("round-trips large jumps and negative deltas through multi-byte numbers", () => {
    const points = [
      { x: 0, y: 0, pressure: 0 },
      { x: 2400, y: -900, pressure: 1 },
      { x: -70000, y: 123456, pressure: 0.01 },
      { x: 5, y: 5, pressure: 0.99 },
    ];
    expect(decodeInkPoints(encodeInkPoints(points))).toEqual(points);
  });

  it("decodes nothing from empty or broken text", () => {
    expect(decodeInkPoints("")).toEqual([]);
    expect(decodeInkPoints("%%%")).toEqual([]);
    // Two whole numbers make no point.
    expect(decodeInkPoints(btoa("\u0002\u0004"))).toEqual([]);
  });
});

describe("ink document", () => {
  it("normalises strokes and writes keys in their fixed order", () => {
    const { document, readOnly } = parseInkDocument(
      '{"s":[{"p":"FChkBAEA","z":-1,"t":"marker","c":"#AABBCC"},{"c":"pink"},7],"h":0,"w":500,"v":1}',
    );
    expect(readOnly).toBe(false);
    expect(serializeInkDocument(document)).toBe(
      '{"v":1,"w":500,"h":360,"s":[{"c":"#aabbcc","t":"pen","z":3,"p":"FChkBAEA"},{"c":"ink","t":"pen","z":3,"p":""},{"c":"ink","t":"pen","z":3,"p":""}]}',
    );
  });

  it("reads unreadable text as an empty editable drawing", () => {
    for (const text of ["", "not json", "[1,2]", "null", '"x"']) {
      expect(parseInkDocument(text)).toEqual({ document: { v: 1, w: 800, h: 360, s: [] }, readOnly: false });
    }
  });

  it("keeps a newer format read-only and writes its text back byte for byte", () => {
    const stored = '{ "v": 2, "w": 10, "h": 10, "s": [], "layers": [1] }';
    const { document, readOnly } = parseInkDocument(stored);
    expect(readOnly).toBe(true);
    expect(serializeInkDocument(document, stored)).toBe(stored);
  });
});

describe("stroke rendering", () => {
  it("draws a closed quadratic outline, and nothing for no points", () => {
    expect(inkStrokePath([], "pen", 3)).toBe("");
    const path = inkStrokePath(
      [
        { x: 10, y: 10, pressure: 0.5 },
        { x: 60, y: 40, pressure: 0.5 },
      ],
      "pen",
      4,
    );
    expect(path).toMatch(/^M -?[\d.]+ -?[\d.]+ Q( -?[\d.]+(e-?\d+)?)+ Z$/);
    const numbers = path.split(" ").filter((s) => s !== "M" && s !== "Q" && s !== "Z");
    expect((numbers.length - 2) % 4).toBe(0);
  });

  it("gives the highlighter a wider outline than the pen", () => {
    const pts = [
      { x: 0, y: 50 },
      { x: 100, y: 50 },
    ];
    const height = (d: string) => {
      const ys = d.split(" ").filter((_, i) => i > 0).map(Number).filter((n, i) => !Number.isNaN(n) && i % 2 === 1);
      return Math.max(...ys) - Math.min(...ys);
    };
    expect(height(inkStrokePath(pts, "highlighter", 4))).toBeGreaterThan(height(inkStrokePath(pts, "pen", 4)));
  });

  it("builds a stand-alone SVG with looked-up named colours and hex colours as they are", () => {
    const p = encodeInkPoints([
      { x: 1, y: 1 },
      { x: 9, y: 9 },
    ]);
    const svg = inkDrawingSvg(
      {
        v: 1,
        w: 800,
        h: 360,
        s: [
          { c: "blue", t: "pen", z: 3, p },
          { c: "#123456", t: "highlighter", z: 3, p },
        ],
      },
      (name) => (name === "blue" ? '#00f"' : "currentColor"),
    );
    const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
    const root = doc.documentElement;
    expect(root.namespaceURI).toBe("http://www.w3.org/2000/svg");
    expect(root.getAttribute("viewBox")).toBe("0 0 800 360");
    expect(root.getAttribute("preserveAspectRatio")).toBe("xMidYMid meet");
    const paths = [...root.querySelectorAll("path")];
    expect(paths.map((el) => [el.getAttribute("fill"), el.getAttribute("opacity")])).toEqual([
      ['#00f"', "1"],
      ["#123456", "0.35"],
    ]);
  });
});

describe("editing helpers", () => {
  const stroke = (points: { x: number; y: number }[]) => ({ c: "ink", t: "pen" as const, z: 3, p: encodeInkPoints(points) });

  it("erases by distance, strictly or with the edge included", () => {
    const near = stroke([{ x: 0, y: 0 }, { x: 18, y: 0 }]);
    const far = stroke([{ x: 100, y: 100 }, { x: 120, y: 100 }]);
    expect(eraseStrokes([near, far], { x: 36, y: 0 }, 18, false)).toEqual([near, far]);
    expect(eraseStrokes([near, far], { x: 35, y: 0 }, 18, false)).toEqual([far]);
    expect(eraseStrokes([near, far], { x: 30, y: 0 }, 12, true)).toEqual([far]);
  });

  it("simplifies only strokes of more than four points", () => {
    const pts = (n: number) => Array.from({ length: n }, (_, i) => ({ x: i, y: 0 }));
    const [short, long] = simplifyStrokes([stroke(pts(4)), stroke(pts(8))]);
    expect(decodeInkPoints(short.p).map((p) => p.x)).toEqual([0, 1, 2, 3]);
    expect(decodeInkPoints(long.p).map((p) => p.x)).toEqual([0, 1, 3, 5, 7]);
  });

  it("grows a block near its bottom up to the limit, and a canvas page by a screen", () => {
    expect(grownBlockHeight(360, 320)).toBe(360);
    expect(grownBlockHeight(360, 331)).toBe(400);
    expect(grownBlockHeight(2380, 2379)).toBe(2400);
    expect(grownBlockHeight(2400, 2399)).toBe(2400);
    const page = { v: 1, w: 800, h: 1000, s: [] };
    expect(growCanvasPage(page, 799).h).toBe(1000);
    expect(growCanvasPage(page, 800, 700).h).toBe(1700);
    expect(growCanvasPage(page, 900, 0).h).toBe(1800);
  });
});

describe("canvas notes", () => {
  it("splits at the first fence and joins back what it split", () => {
    const text = 'intro\r\n```korvane-ink\r\n{"v":1,"w":800,"h":1000,"s":[]}\r\n```\nmiddle\n```korvane-ink\n{}\n```\n';
    const parts = splitCanvasNote(text);
    expect(parts.prefix).toBe("intro\r\n");
    expect(parts.inkJson).toBe('{"v":1,"w":800,"h":1000,"s":[]}');
    expect(parts.suffix).toBe("\nmiddle\n```korvane-ink\n{}\n```\n");
    const doc = { ...parts.document, h: 1800 };
    expect(joinCanvasNote(parts.prefix, doc, parts.inkJson, parts.suffix)).toBe(
      'intro\r\n```korvane-ink\n{"v":1,"w":800,"h":1800,"s":[]}\n```\nmiddle\n```korvane-ink\n{}\n```\n',
    );
  });

  it("appends a drawing after one empty line when the note has none", () => {
    const parts = splitCanvasNote("---\nlayout: canvas\n---\n\n# Sketch \n\n\n");
    expect(joinCanvasNote(parts.prefix, parts.document, parts.inkJson, parts.suffix)).toBe(
      '---\nlayout: canvas\n---\n\n# Sketch\n\n```korvane-ink\n{"v":1,"w":800,"h":1000,"s":[]}\n```\n',
    );
    expect(splitCanvasNote("  \n").prefix).toBe("");
  });

  it("writes a new handwriting page in its fixed form", () => {
    expect(canvasNoteText("Sketch")).toBe(
      '---\nlayout: canvas\npage: ruled\n---\n\n# Sketch\n\n```korvane-ink\n{"v":1,"w":800,"h":1000,"s":[]}\n```\n',
    );
  });
});
