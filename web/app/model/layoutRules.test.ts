import { describe, expect, it } from "vitest";
import { packHome } from "./homeGrid";
import { inPlacement, layoutFromStored, moveSection, pinNoteToHome, renameNoteCards, resetHome } from "./layoutRules";
import { defaultSections, type SectionRecord } from "./sections";

const view = { width: 1280, height: 800 };
const ids = (sections: SectionRecord[], placement: SectionRecord["panel"]) => inPlacement(sections, placement).map((s) => s.id);
const stored = (sections: Partial<SectionRecord>[]) => ({ leftOpen: true, sections });

describe("loading the stored layout", () => {
  it("a first run minimises the left panel below 1200 px", () => {
    expect(layoutFromStored(null, null, { width: 1100, height: 800 }).leftPanelMinimized).toBe(true);
    expect(layoutFromStored(null, null, { width: 1300, height: 800 }).leftPanelMinimized).toBe(false);
  });

  it("moves tasks from the right panel of a version 1 record onto Home, after the cards ordered 1 or less", () => {
    const v1 = stored([
      ...defaultSections().filter((s) => s.id !== "tasks"),
      { id: "tasks", panel: "right", order: 3, collapsed: false },
    ]);
    const layout = layoutFromStored(null, v1, view);
    expect(ids(layout.sections, "home")).toEqual(["capture", "notes", "tasks", "calendar", "resurface"]);
    expect(layout.sections.find((s) => s.id === "tasks")?.homeSize).toBe("M");
    // A version 2 record wins over the version 1 one.
    expect(ids(layoutFromStored(stored(defaultSections()), v1, view).sections, "right")).toEqual(["outline", "backlinks", "graph"]);
  });

  it("hides a section where it may not be, drops unknown ids and adds missing defaults", () => {
    const sections = defaultSections()
      .filter((s) => s.id !== "vaultGraph" && s.id !== "backlinks")
      .map((s) => (s.id === "graph" ? { ...s, panel: "home" as const } : s.id === "outline" ? { ...s, panel: "left" as const, order: -1 } : s));
    const layout = layoutFromStored(stored([...sections, { id: "bogus", panel: "left", order: 0 }]), null, view);
    const byId = new Map(layout.sections.map((s) => [s.id, s]));
    expect(byId.get("graph")?.panel).toBe("hidden");
    expect(byId.has("bogus")).toBe(false);
    expect(byId.get("vaultGraph")?.panel).toBe("hidden");
    expect(ids(layout.sections, "left")).toEqual(["outline", "backlinks", "files", "tags"]);
  });

  it("clamps stored sizes and keeps only known settings placements", () => {
    const layout = layoutFromStored(
      { prefsPlacement: "sideways", prefsPos: { x: 5000, y: 10, width: 100, height: 100 }, sections: [{ id: "tags", panel: "home", order: 0, homeCols: 40, homeHeight: 10, homeTextScale: 3 }] },
      null,
      view,
    );
    expect(layout.preferencesPlacement).toBe("tab");
    expect(layout.preferencesPos).toEqual({ x: 860, y: 10, width: 420, height: 320 });
    expect(layout.sections.find((s) => s.id === "tags")).toMatchObject({ homeSize: "S", homeCols: 12, homeHeight: 72, homeTextScale: 2 });
  });
});

describe("moving sections", () => {
  it("moving the second left section to index 3 of three puts it last", () => {
    const start = moveSection(defaultSections(), "calendar", "left");
    expect(ids(start, "left")).toEqual(["files", "tags", "calendar"]);
    expect(ids(moveSection(start, "tags", "left", 3), "left")).toEqual(["files", "calendar", "tags"]);
  });

  it("refuses placements the section may not take and removes note cards sent to hidden", () => {
    expect(moveSection(defaultSections(), "files", "home")).toEqual(defaultSections());
    const pinned = pinNoteToHome(defaultSections(), "a.md");
    expect(moveSection(pinned, "note:a.md", "hidden").some((s) => s.id === "note:a.md")).toBe(false);
  });

  it("pinning a note already on Home only moves its card", () => {
    const once = pinNoteToHome(defaultSections(), "a.md");
    const twice = pinNoteToHome(once, "a.md", 0);
    expect(twice.filter((s) => s.id === "note:a.md")).toHaveLength(1);
    expect(ids(twice, "home")[0]).toBe("note:a.md");
  });

  it("renaming a folder moves the note cards under it", () => {
    let sections = pinNoteToHome(pinNoteToHome(defaultSections(), "p/a.md"), "q.md");
    sections = renameNoteCards(sections, "p", "r");
    expect(ids(sections, "home").slice(-2)).toEqual(["note:r/a.md", "note:q.md"]);
  });

  it("resetting Home drops note cards and returns the defaults", () => {
    let sections = pinNoteToHome(moveSection(defaultSections(), "capture", "left"), "a.md");
    sections = moveSection(sections, "vaultGraph", "home");
    sections = resetHome(sections);
    expect(ids(sections, "home")).toEqual(["capture", "notes", "tasks", "calendar", "resurface"]);
    expect(sections.find((s) => s.id === "vaultGraph")?.panel).toBe("hidden");
  });
});

describe("packing Home", () => {
  const card = (id: string, homeSize: "S" | "M" | "L", homeCols?: number) => ({ id: `note:${id}`, homeSize, homeCols });
  it.each([
    ["wide 4, 4, 6", [card("a", "M", 4), card("b", "M", 4), card("c", "M", 6)], "wide", [[4, 0], [4, 0], [6, 1]]],
    ["wide S, S, S fill a row", [card("a", "S"), card("b", "S"), card("c", "S")], "wide", [[4, 0], [4, 0], [4, 0]]],
    ["narrow M, M", [card("a", "M"), card("b", "M")], "narrow", [[12, 0], [12, 1]]],
    ["single", [card("a", "S"), card("b", "S")], "single", [[12, 0], [12, 1]]],
    ["wide S, M grow the widest", [card("a", "S"), card("b", "S"), card("c", "S"), card("d", "M")], "wide", [[4, 0], [4, 0], [4, 0], [12, 1]]],
  ] as const)("%s", (_, cards, mode, expected) => {
    const packed = packHome([...cards], mode);
    expect(packed.map((p) => [p.span, p.row])).toEqual(expected);
  });

  it("explicit widths do not grow in wide mode; the others take all the free columns", () => {
    const packed = packHome([card("a", "M", 4), card("b", "S")], "wide");
    expect(packed.map((p) => p.span)).toEqual([4, 8]);
    expect(packed.every((p) => p.paired)).toBe(true);
  });
});
