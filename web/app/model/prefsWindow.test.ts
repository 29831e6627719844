import { describe, expect, it } from "vitest";
import { clampPrefsRect } from "./layoutRules";
import { dockAccepts, grabOffset, pastDragThreshold, resizeRect, type ResizeEdge } from "./prefsWindow";

const view = { width: 1280, height: 800 };
const start = { x: 320, y: 90, width: 840, height: 620 };

describe("the floating Preferences rectangle", () => {
  it.each([
    ["a rectangle that fits", start, view, start],
    // Shrinking the window clamps the size, then keeps the window inside it.
    ["a window smaller than the rectangle", start, { width: 700, height: 500 }, { x: 40, y: 90, width: 660, height: 460 }],
    // Never narrower than 420 nor lower than 320, even in a tiny window.
    ["a tiny window", { x: 10, y: 10, width: 100, height: 100 }, { width: 300, height: 200 }, { x: 0, y: 10, width: 420, height: 320 }],
    // The top may go down until only 140 px of the window are left above the bottom edge.
    ["a window dragged low", { ...start, y: 900, x: -50 }, view, { ...start, x: 0, y: 660 }],
  ])("clamps %s", (_, rect, viewport, expected) => {
    expect(clampPrefsRect(rect, viewport)).toEqual(expected);
  });
});

describe("dragging the Preferences", () => {
  it("starts a drag only at 4 px along either axis", () => {
    expect([pastDragThreshold(3, 3), pastDragThreshold(-3, 0), pastDragThreshold(4, 0), pastDragThreshold(0, -4), pastDragThreshold(10, 0)]).toEqual([
      false,
      false,
      true,
      true,
      true,
    ]);
  });

  it("holds a floating window where it was grabbed and a docked one 120 px from its left", () => {
    expect(grabOffset("floating", { x: 400, y: 100 }, start)).toEqual({ x: 80, y: 10 });
    expect(grabOffset("split", { x: 900, y: 60 }, start)).toEqual({ x: 120, y: 17 });
    expect(grabOffset("tab", { x: 10, y: 5 }, start)).toEqual({ x: 120, y: 17 });
  });

  it("docks on the tab bar anywhere and on the editor area only in its right half", () => {
    const box = { left: 200, width: 800 };
    expect(dockAccepts("tab", 210, box)).toBe(true);
    expect(dockAccepts("split", 599, box)).toBe(false);
    expect(dockAccepts("split", 600, box)).toBe(true);
    expect(dockAccepts("other", 900, box)).toBe(false);
    expect(dockAccepts(undefined, 900, box)).toBe(false);
  });
});

describe("resizing the floating window", () => {
  const cases: [ResizeEdge, number, number, Partial<typeof start>][] = [
    ["e", 100, 0, { width: 940 }],
    // The east edge stops 8 px before the window's right side.
    ["e", 1000, 0, { width: 1280 - 320 - 8 }],
    ["s", 0, -1000, { height: 320 }],
    ["s", 0, 500, { height: 800 - 90 - 8 }],
    // West and north move the origin so that the opposite edge stays put.
    ["w", -100, 0, { x: 220, width: 940 }],
    ["w", -1000, 0, { x: 8, width: 1152 }],
    ["w", 1000, 0, { x: 740, width: 420 }],
    ["n", 0, -1000, { y: 34, height: 676 }],
    ["n", 0, 1000, { y: 390, height: 320 }],
    ["se", 20, 30, { width: 860, height: 650 }],
    ["nw", -20, -30, { x: 300, y: 60, width: 860, height: 650 }],
  ];
  it.each(cases)("edge %s by (%i, %i)", (edge, dx, dy, change) => {
    expect(resizeRect(start, edge, dx, dy, view)).toEqual({ ...start, ...change });
  });
});
