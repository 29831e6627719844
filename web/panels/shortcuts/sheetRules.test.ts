import { describe, expect, it } from "vitest";
import type { ShortcutListEntry } from "../../app/stores/shortcuts";
import { appSections, fixedSections, searchSheet, type SheetSection } from "./sheetRules";

const none = () => undefined;
const entry = (id: string, key: string, category: string, isCustomized = false): ShortcutListEntry => ({
  id,
  key,
  defaultKey: key,
  label: `Label ${id}`,
  description: `About ${id}`,
  category: category as ShortcutListEntry["category"],
  isCustomized,
});

const ids = (sections: SheetSection[]) => sections.flatMap((s) => s.rows.map((r) => r.id));
const all = [...appSections([entry("zen_mode", "Ctrl+Alt+Z", "view", true)], none, null), ...fixedSections(none)];

describe("shortcut sheet search", () => {
  it.each([
    ["ctrl+b", ["bold"]],
    ["", null],
    ["quote", ["quote", "t-quote"]],
    ["```", ["t-code"]],
    ["zen", ["zen_mode"]],
    ["nothing-like-this", []],
  ])("%s", (search, expected) => {
    const found = ids(searchSheet(all, search));
    if (expected === null) expect(found).toEqual(ids(all));
    else expect(found).toEqual(expected);
  });

  it("a single letter finds label words starting with it and key parts equal to it, not typed text", () => {
    const found = ids(searchSheet(all, "b"));
    expect(found).toEqual(expect.arrayContaining(["bold", "codeblock", "bullets", "quote", "t-bullet"]));
    expect(found).not.toContain("italic");
    // Ctrl+Shift+S has no part "b"; typed keys match by containment and "$E=mc^2$" holds none.
    expect(found).not.toContain("strike");
    expect(found).not.toContain("t-math");
  });

  it("keeps only rows that every word matches, and drops emptied sections", () => {
    const found = searchSheet(all, "bulleted list");
    expect(ids(found)).toEqual(["bullets", "t-bullet"]);
    expect(found.map((s) => s.id)).toEqual(["format", "typed"]);
    expect(ids(searchSheet(all, "bold list"))).toEqual([]);
  });
});

describe("application sections", () => {
  it("groups by category in fixed order, unknown categories under General, keyless shortcuts left out", () => {
    const sections = appSections(
      [entry("a", "Ctrl+1", "general"), entry("b", "Ctrl+2", "navigation"), entry("c", "", "view"), entry("d", "Ctrl+3", "other")],
      none,
      null,
    );
    expect(sections.map((s) => [s.id, s.rows.map((r) => r.id)])).toEqual([
      ["navigation", ["b"]],
      ["editing", []],
      ["view", []],
      ["general", ["a", "d"]],
    ]);
  });

  it("marks customised chords, shows the configured quick-capture key and takes labels from the table", () => {
    const text = (key: string) => ({ "shortcuts.items.zen_mode.label": "Mode zen" })[key];
    const rows = appSections([entry("zen_mode", "Ctrl+Alt+Z", "view", true), entry("quick_capture", "Ctrl+Alt+N", "editing")], text, "Ctrl+Shift+Space").flatMap(
      (s) => s.rows,
    );
    expect(rows).toEqual([
      expect.objectContaining({ id: "quick_capture", keys: ["Ctrl+Shift+Space"], custom: false, label: "Label quick_capture" }),
      expect.objectContaining({ id: "zen_mode", keys: ["Ctrl+Alt+Z"], custom: true, label: "Mode zen", hint: "About zen_mode" }),
    ]);
  });
});
