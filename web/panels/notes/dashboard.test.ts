import { describe, expect, it } from "vitest";
import {
  ALL_GROUP,
  categoryList,
  duplicateName,
  filterNotes,
  groupNotes,
  isCollapsed,
  isGrouped,
  reorderCategory,
  sortChoice,
  sortNotes,
  swapCategory,
  toggleCollapsed,
  UNCATEGORIZED,
  type DashNote,
} from "./dashboardRules";

const note = (rel: string, extra: Partial<DashNote> = {}): DashNote => ({ rel, title: rel.replace(/\.md$/, ""), tags: [], words: 10, updatedMs: 0, ...extra });

describe("categories", () => {
  it("lists the stored order, then categories found on notes, then the uncategorized key", () => {
    const notes = [note("a.md", { category: "Work" }), note("b.md", { category: " Books " }), note("c.md")];
    expect(categoryList([" Reading ", "", "Reading", "Work"], notes)).toEqual(["Reading", "Work", "Books", UNCATEGORIZED]);
  });

  it.each([
    ["Books", [], "Books copy"],
    ["Books", ["Books copy"], "Books copy 2"],
    ["Books", ["Books copy", "Books copy 2"], "Books copy 3"],
  ])("duplicating %s beside %j gives %s", (name, existing, expected) => expect(duplicateName(name, existing)).toBe(expected));

  it("moves a category beside its neighbour, and by dragging before or after another", () => {
    expect(swapCategory(["A", "B", "C"], "B", -1)).toEqual(["B", "A", "C"]);
    expect(swapCategory(["A", "B", "C"], "C", 1)).toBeNull();
    expect(reorderCategory(["A", "B", "C"], "A", "C", "after")).toEqual(["B", "C", "A"]);
    expect(reorderCategory(["A", "B", "C"], "C", "A", "before")).toEqual(["C", "A", "B"]);
    expect(reorderCategory(["A", "B"], UNCATEGORIZED, "A", "before")).toEqual(["A", "B"]);
  });
});

describe("filtering and sorting", () => {
  const notes = [
    note("tagged.md", { tags: ["work"] }),
    note("Plan #work.md", { title: "Plan #work" }),
    note("Work/inbox.md", { category: "Desk" }),
    note("cover.md", { headerImage: "a.png", category: "Desk" }),
  ];
  it.each([
    [{ text: "#work", category: null, coversOnly: false }, ["tagged.md", "Plan #work.md"]],
    [{ text: "work", category: null, coversOnly: false }, ["tagged.md", "Plan #work.md", "Work/inbox.md"]],
    [{ text: "", category: "Desk", coversOnly: false }, ["Work/inbox.md", "cover.md"]],
    [{ text: "", category: UNCATEGORIZED, coversOnly: false }, ["tagged.md", "Plan #work.md"]],
    [{ text: " ", category: null, coversOnly: true }, ["cover.md"]],
  ])("filter %o keeps %j", (filter, rels) => expect(filterNotes(notes, filter).map((n) => n.rel)).toEqual(rels));

  it("sorts stably, by edit time for the stored 'created' key", () => {
    const list = [note("a.md", { updatedMs: 2, words: 5 }), note("b.md", { updatedMs: 1, words: 5 }), note("c.md", { updatedMs: 2, words: 9 })];
    expect(sortNotes(list, "created", "desc").map((n) => n.rel)).toEqual(["a.md", "c.md", "b.md"]);
    expect(sortNotes(list, "words", "asc").map((n) => n.rel)).toEqual(["a.md", "b.md", "c.md"]);
    expect(sortNotes([note("b.md"), note("A.md"), note("a2.md")], "title", "asc").map((n) => n.rel)).toEqual(["A.md", "a2.md", "b.md"]);
    expect(sortChoice("created", "asc")).toBe("updated-asc");
  });
});

describe("grouping and collapsing", () => {
  const list = ["Books", "Work", UNCATEGORIZED];
  const notes = [note("a.md", { category: "Work" }), note("b.md"), note("c.md", { category: "  " })];

  it("groups by the category list, blank categories as uncategorized, and drops empty groups only when filtered", () => {
    const grouped = groupNotes(notes, list, { selected: null, groupBy: "category", filtered: false });
    expect(grouped.map((g) => [g.key, g.notes.map((n) => n.rel)])).toEqual([
      ["Books", []],
      ["Work", ["a.md"]],
      [UNCATEGORIZED, ["b.md", "c.md"]],
    ]);
    expect(grouped[2].name).toBe("Uncategorized");
    expect(groupNotes(notes, list, { selected: null, groupBy: "category", filtered: true }).map((g) => g.key)).toEqual(["Work", UNCATEGORIZED]);
  });

  it.each([
    ["a selected category", { selected: "Work", groupBy: "category" as const }, list],
    ["grouping off", { selected: null, groupBy: "none" as const }, list],
    ["no named category", { selected: null, groupBy: "category" as const }, [UNCATEGORIZED]],
  ])("shows one ungrouped list with %s", (_name, options, categories) => {
    const groups = groupNotes(notes, categories, { ...options, filtered: false });
    expect(groups.map((g) => g.key)).toEqual([ALL_GROUP]);
    expect(isGrouped(groups)).toBe(false);
  });

  it("collapses all but the first of more than three groups on Home until one is expanded by hand", () => {
    const keys = ["A", "B", "C", UNCATEGORIZED];
    let state = { collapsed: [] as string[], expandedByHand: new Set<string>() };
    const collapsedNow = () => keys.map((k, i) => isCollapsed(k, i, { ...state, roomy: true, groupCount: keys.length }));
    expect(collapsedNow()).toEqual([false, true, true, true]);
    state = toggleCollapsed("B", true, state.collapsed, state.expandedByHand);
    expect(collapsedNow()).toEqual([false, false, true, true]);
    expect(state.collapsed).toEqual([]);
    state = toggleCollapsed("B", false, state.collapsed, state.expandedByHand);
    expect(state.collapsed).toEqual(["B"]);
    expect(collapsedNow()).toEqual([false, true, true, true]);
    // In a side panel nothing collapses by itself.
    expect(keys.map((k, i) => isCollapsed(k, i, { collapsed: [], expandedByHand: new Set(), roomy: false, groupCount: 4 }))).toEqual([false, false, false, false]);
  });
});
