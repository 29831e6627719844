import { beforeEach, describe, expect, it } from "vitest";
import { chordOf, customShortcutsKey, displayChord, loadCustomShortcuts, matchesChord, useShortcutStore } from "./shortcuts";

const press = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const store = () => useShortcutStore.getState();

beforeEach(() => {
  localStorage.clear();
  store().resetAllShortcuts();
});

describe("chord text", () => {
  it.each([
    [press("n", { ctrlKey: true }), "Ctrl+N"],
    [press("N", { ctrlKey: true, shiftKey: true }), "Ctrl+Shift+N"],
    [press("k", { metaKey: true }), "Ctrl+K"],
    [press("ArrowLeft", { altKey: true }), "Alt+Left"],
    [press(" ", { ctrlKey: true, altKey: true, shiftKey: true }), "Ctrl+Alt+Shift+Space"],
    [press("Escape"), "Esc"],
    [press("F5"), "F5"],
    [press("Control", { ctrlKey: true }), ""],
  ])("%o spells %s", (event, chord) => expect(chordOf(event)).toBe(chord));

  it("matches without regard to case and never on empty chords", () => {
    expect(matchesChord(press("n", { ctrlKey: true }), "ctrl+n")).toBe(true);
    expect(matchesChord(press("Shift", { shiftKey: true }), "")).toBe(false);
  });

  it("shows Apple symbols only on Apple platforms", () => {
    expect(displayChord("Ctrl+Alt+Shift+K", true)).toBe("⌘+⌥+⇧+K");
    expect(displayChord("Ctrl+K", false)).toBe("Ctrl+K");
  });
});

describe("custom chords", () => {
  it.each([
    ["G", false, "Custom shortcuts must include a modifier key (Ctrl or Alt) or a Function key (F1-F12) to avoid typing conflicts", undefined],
    ["ctrl+c", false, 'Shortcut "ctrl+c" is reserved for standard text editing', undefined],
    ["Ctrl+Alt+N", false, 'Shortcut "Ctrl+Alt+N" is reserved for Quick Capture', "Quick Capture"],
    ["ctrl+shift+n", false, 'Shortcut "ctrl+shift+n" is already assigned to "New Folder"', "New Folder"],
    ["F7", true, undefined, undefined],
  ])("graph set to %s", (chord, success, error, conflictWith) => {
    expect(store().setShortcut("graph", chord)).toEqual({ success, ...(error && { error }), ...(conflictWith && { conflictWith }) });
    expect(store().getShortcutKey("graph")).toBe(success ? chord : "Ctrl+Shift+G");
  });

  it("stores the map in local storage and reads it back; blanks reset", () => {
    store().setShortcut("graph", " Ctrl+Alt+G ");
    expect(JSON.parse(localStorage.getItem(customShortcutsKey) ?? "")).toEqual({ graph: "Ctrl+Alt+G" });
    expect(loadCustomShortcuts()).toEqual({ graph: "Ctrl+Alt+G" });
    store().setShortcut("graph", "   ");
    expect(store().hasCustomization("graph")).toBe(false);
    expect(store().getShortcutKey("graph")).toBe("Ctrl+Shift+G");
  });

  it("a custom chord equal to the default is not customised", () => {
    useShortcutStore.setState({ customShortcuts: { graph: "Ctrl+Shift+G" } });
    const entry = store().getAllShortcuts().find((s) => s.id === "graph");
    expect(entry).toMatchObject({ key: "Ctrl+Shift+G", isCustomized: false });
    expect(store().getAllShortcuts()).toHaveLength(24);
  });

  it("an unreadable stored map starts empty", () => {
    localStorage.setItem(customShortcutsKey, "{oops");
    const warn = console.warn;
    console.warn = () => undefined;
    expect(loadCustomShortcuts()).toEqual({});
    console.warn = warn;
  });
});
