import { afterEach, describe, expect, it } from "vitest";
import { installEditorHost, type IndexNoteRef } from "../host";
import { parseWikiQuery, tagSuggestItems, wikiSuggestItems } from "./suggestItems";

const note = (rel: string, title = ""): IndexNoteRef => ({ rel, title });

afterEach(() => installEditorHost({}));

describe("parseWikiQuery", () => {
  it.each([
    ["plan", { target: "plan", heading: "", alias: "" }],
    [" plan # Q3 | Mine ", { target: "plan", heading: "Q3", alias: "Mine" }],
    ["plan|a#b", { target: "plan", heading: "", alias: "a#b" }],
    ["#Only heading", { target: "", heading: "Only heading", alias: "" }],
  ])("%j", (query, expected) => expect(parseWikiQuery(query)).toEqual(expected));
});

describe("wikiSuggestItems", () => {
  const notes = [note("plan.md"), note("work/plan.md"), note("Meeting notes.md"), note("My notes.MD"), note("b.md", "Plan B")];

  it("offers notes that share a stem with their paths as targets, and no create item on an exact stem", () => {
    const items = wikiSuggestItems("plan", 8, notes);
    expect(items.filter((i) => i.label === "plan").map((i) => [i.target, i.detail])).toEqual([
      ["plan", ""],
      ["work/plan", "work"],
    ]);
    expect(items.some((i) => i.kind === "create")).toBe(false);
    // The title is searched too: "b" is found through "Plan B".
    expect(items.map((i) => i.label)).toContain("b");
  });

  it("orders by score, then by stem", () => {
    expect(wikiSuggestItems("mn", 8, notes).map((i) => i.label)).toEqual(["My notes", "Meeting notes", "mn"]);
    expect(wikiSuggestItems("", 3, notes).map((i) => i.label)).toEqual(["b", "Meeting notes", "My notes"]);
  });

  it("appends a create item with a safe name that keeps heading and alias", () => {
    const items = wikiSuggestItems("New: idea#Step 2|see", 8, notes);
    const create = items[items.length - 1];
    expect(create).toEqual({ kind: "create", label: "New idea", detail: "Create new note", target: "New idea", heading: "Step 2", alias: "see" });
  });

  it("keeps at most the limit of notes, with the create item after them", () => {
    const many = Array.from({ length: 12 }, (_, i) => note(`note ${i}.md`));
    const items = wikiSuggestItems("note", 8, many);
    expect(items).toHaveLength(9);
    expect(items[8].kind).toBe("create");
  });

  it("reads the notes from the host by default", () => {
    installEditorHost({ indexNotes: () => [note("Inbox.md")] });
    expect(wikiSuggestItems("inb").map((i) => i.label)).toEqual(["Inbox", "inb"]);
  });
});

describe("tagSuggestItems", () => {
  const tags = [
    { tag: "project/alpha", count: 2 },
    { tag: "work", count: 9 },
    { tag: "homework", count: 20 },
    { tag: "project", count: 5 },
  ];

  it("puts tags starting with the query first, then by count, and offers a new tag", () => {
    expect(tagSuggestItems("wor", 8, tags).map((i) => [i.label, i.detail])).toEqual([
      ["work", "9 notes"],
      ["homework", "20 notes"],
      ["wor", "New tag"],
    ]);
  });

  it("accepts a query ending in a level separator and offers no new tag for an existing one", () => {
    expect(tagSuggestItems("project/", 8, tags).map((i) => [i.tag, i.isNew])).toEqual([
      ["project/alpha", false],
      ["project/", true],
    ]);
    expect(tagSuggestItems("WORK", 8, tags).some((i) => i.isNew)).toBe(false);
  });

  it.each(["", "   ", "a b", "/x", "tag!", "a//b#"])("offers nothing for %j", (query) => {
    expect(tagSuggestItems(query, 8, tags)).toEqual([]);
  });
});
