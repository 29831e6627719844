import { describe, expect, it } from "vitest";
import { reduceKeyboard, type KeyboardState } from "./narrow";

const closed: KeyboardState = { inset: 0, open: false, closedLayoutHeight: 800, native: false };
const viewport = (visualHeight: number, hasEditableFocus = true) =>
  ({ type: "viewport", layoutHeight: 800, visualHeight, visualOffsetTop: 0, hasEditableFocus }) as const;

describe("keyboard state", () => {
  it.each([
    [500, { inset: 300, open: true }],
    [700, { inset: 0, open: false }],
  ])("a visual viewport of %s px over 800 px", (visual, expected) => {
    expect(reduceKeyboard(closed, viewport(visual))).toMatchObject(expected);
  });

  it("a shrinking layout with a focused field counts as open", () => {
    const state = reduceKeyboard(closed, { type: "viewport", layoutHeight: 500, visualHeight: 500, visualOffsetTop: 0, hasEditableFocus: true });
    expect(state).toMatchObject({ open: true, inset: 0, closedLayoutHeight: 800 });
  });

  it("once the host reports the input method, only it opens and closes the keyboard", () => {
    let state = reduceKeyboard(closed, { type: "native-ime", open: true, height: 300 });
    state = reduceKeyboard(state, viewport(800));
    expect(state.open).toBe(true);
    state = reduceKeyboard(state, { type: "native-ime", open: false });
    expect(state).toMatchObject({ open: false, native: true });
  });
});
