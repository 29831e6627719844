import { describe, expect, it } from "vitest";
import { chooseBackAction, reduceKeyboard, type BackSituation, type KeyboardState } from "./narrow";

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

describe("back action", () => {
  const base: BackSituation = {
    lightboxOpen: false,
    modalOpen: false,
    editorPopupOpen: false,
    openOverlays: [],
    settingsOpen: false,
    settingsPage: null,
    findOpen: false,
    zenMode: false,
    noteOpen: false,
    mobileTab: "home",
    notesFolder: "",
    lastExitPressAt: null,
    now: 10_000,
  };

  it("unwinds a sheet over a note, then the note, then the tab, then asks twice to exit", () => {
    const steps: [Partial<BackSituation>, string][] = [
      [{ modalOpen: true, noteOpen: true, mobileTab: "today" }, "closeModal"],
      [{ noteOpen: true, mobileTab: "today" }, "closeNote"],
      [{ mobileTab: "today" }, "goHome"],
      [{}, "exitHint"],
      [{ lastExitPressAt: 9_000 }, "quit"],
      [{ lastExitPressAt: 7_000 }, "exitHint"],
    ];
    for (const [situation, kind] of steps) expect(chooseBackAction({ ...base, ...situation }).kind).toBe(kind);
  });

  it("closes overlays in their fixed order and walks folders and settings pages up", () => {
    expect(chooseBackAction({ ...base, openOverlays: ["graph", "commandPalette"] })).toEqual({ kind: "closeOverlay", overlay: "commandPalette" });
    expect(chooseBackAction({ ...base, settingsOpen: true, settingsPage: "sync" }).kind).toBe("settingsUp");
    expect(chooseBackAction({ ...base, mobileTab: "notes", notesFolder: "a/b" }).kind).toBe("folderUp");
  });
});
