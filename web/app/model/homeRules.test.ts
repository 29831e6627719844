import { describe, expect, it } from "vitest";
import { defaultSections, type SectionRecord } from "./sections";
import { moveSection } from "./layoutRules";
import {
  addableSections,
  colsForWidth,
  formatCols,
  fuzzyMatch,
  heightForPointer,
  homeRefusal,
  insertionIndex,
  moveIndexFor,
  nextTextScale,
  rightPanelNeedsNote,
  searchCandidates,
  snapping,
  widthStep,
  type CardBox,
} from "./homeRules";

describe("resizing a Home card", () => {
  // A 1200 px grid: columns of (1200 - 176) / 12 = 85.33 px with 16 px gaps.
  it.each([
    [400, true, 4],
    [400, false, 4.11],
    [10, true, 2],
    [5000, false, 12],
  ])("a width of %d px (snap %s) is %d columns", (px, snap, cols) => {
    expect(colsForWidth(px, 1200, snap)).toBe(cols);
  });

  it("rounds heights to 16 px rows only when snapping, within 72 to 1600", () => {
    expect(heightForPointer(203, true)).toBe(208);
    expect(heightForPointer(203.4, false)).toBe(203);
    expect(heightForPointer(10, true)).toBe(72);
    expect(heightForPointer(9000, false)).toBe(1600);
  });

  it("inverts the snap switch while Alt is held", () => {
    expect([snapping(true, false), snapping(true, true), snapping(false, true), snapping(false, false)]).toEqual([true, false, true, false]);
  });

  it("steps the width from the drawn span", () => {
    expect(widthStep(4.6, 1, true)).toBe(6);
    expect(widthStep(4.6, 1, false)).toBe(4.85);
    expect(widthStep(2, -1, true)).toBe(2);
    expect(widthStep(12, 1, false)).toBe(12);
  });

  it.each([
    [1, 1, 1.15],
    [1.2, 1, 1.3],
    [1.2, -1, 1.15],
    [2, 1, 2],
    [0.85, -1, 0.85],
    [undefined, -1, 0.85],
  ])("text scale %s stepped %d is %d", (from, direction, to) => {
    expect(nextTextScale(from, direction as 1 | -1)).toBe(to);
  });

  it("shows columns whole near a whole number, else with one decimal", () => {
    expect([formatCols(6), formatCols(5.96), formatCols(5.5), formatCols(3.33)]).toEqual(["6", "6", "5.5", "3.3"]);
  });
});

describe("dropping on Home", () => {
  const cards: CardBox[] = [
    { id: "a", left: 0, top: 100, width: 400, height: 200 },
    { id: "b", left: 416, top: 100, width: 400, height: 200 },
  ];
  it.each([
    [200, 120, 0], // top quarter of a: before it
    [100, 200, 0], // middle, left half: before
    [300, 200, 1], // middle, right half: after
    [100, 280, 1], // bottom quarter: after
    [500, 50, 0], // above every card
    [900, 400, 2], // below every card: the end
  ])("a point at (%d, %d) inserts at %d", (x, y, index) => {
    expect(insertionIndex(x, y, cards)).toBe(index);
  });

  it("changes nothing over the ghost", () => {
    expect(insertionIndex(10, 10, cards, { id: "ghost", left: 0, top: 0, width: 50, height: 50 })).toBeNull();
  });

  it("moves a card dropped after its own place one further for moveSection", () => {
    const sections = defaultSections();
    // capture is first on Home; dropping it after the second of the others puts it third.
    const at = moveIndexFor(2, 0);
    const home = moveSection(sections, "capture", "home", at)
      .filter((s) => s.panel === "home")
      .sort((a, b) => a.order - b.order)
      .map((s) => s.id);
    expect(home.slice(0, 3)).toEqual(["notes", "tasks", "capture"]);
    expect(moveIndexFor(1, -1)).toBe(1);
  });

  it.each([
    ["outline", "home.view.needsNote"],
    ["files", "home.view.onlyFitsPanel"],
    ["tags", null],
    ["note:a.md", null],
  ])("refuses %s with %s", (id, key) => {
    expect(homeRefusal(id)).toBe(key);
  });
});

describe("widgets that can still be added", () => {
  it("lists hidden sections before those in panels and nothing once all are on Home", () => {
    const sections = defaultSections();
    expect(addableSections(sections).map((s) => [s.id, s.from])).toEqual([
      ["vaultGraph", "hidden"],
      ["tags", "left"],
    ]);
    const all = sections.map((s): SectionRecord => (["tags", "vaultGraph"].includes(s.id) ? { ...s, panel: "home" } : s));
    expect(addableSections(all)).toEqual([]);
  });

  it("tells when the right panel only holds sections about the open note", () => {
    const sections = defaultSections();
    expect(rightPanelNeedsNote(sections)).toBe(true);
    expect(rightPanelNeedsNote(moveSection(sections, "tags", "right"))).toBe(false);
  });
});

describe("the add-note-card search", () => {
  const notes = [
    { rel: "Work/Plan.md", title: "Plan", folder: "Work", updatedMs: 1 },
    { rel: "Pantry.md", title: "Pantry list", folder: "", updatedMs: 3 },
    { rel: "Ideas/Other.md", title: "Other", folder: "Ideas", updatedMs: 2 },
  ];
  it("scores word starts and runs, and an exact match highest", () => {
    expect(fuzzyMatch("pl", "Plan")).toEqual({ matches: true, score: 70 });
    expect(fuzzyMatch("plan", "plan").score).toBe(1000);
    expect(fuzzyMatch("xz", "Plan").matches).toBe(false);
  });
  it("orders matches by score, then newest; no query lists newest first", () => {
    expect(searchCandidates(notes, "").map((n) => n.title)).toEqual(["Pantry list", "Other", "Plan"]);
    expect(searchCandidates(notes, "pla").map((n) => n.title)).toEqual(["Plan"]);
    expect(searchCandidates(notes, "p").map((n) => n.title)).toEqual(["Pantry list", "Plan"]);
    // Folder matches count 0.8 of a title match.
    expect(searchCandidates(notes, "ideas").map((n) => n.title)).toEqual(["Other"]);
  });
});
