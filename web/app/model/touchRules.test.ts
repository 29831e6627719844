import { describe, expect, it } from "vitest";
import { validateEntryName } from "./entryNames";
import {
  categoryChips,
  chooseScreen,
  chromeShown,
  countNotes,
  existingFolder,
  folderAt,
  folderPathError,
  groupHits,
  pullLabel,
  pullOffset,
  sortNotes,
  tagQuery,
  visibleCount,
  type TreeLike,
} from "./touchRules";

const tree: TreeLike = {
  kind: "folder",
  name: "",
  rel: "",
  children: [
    { kind: "note", name: "top.md", rel: "top.md" },
    {
      kind: "folder",
      name: "a",
      rel: "a",
      children: [
        { kind: "note", name: "one.md", rel: "a/one.md" },
        { kind: "folder", name: "b", rel: "a/b", children: [{ kind: "note", name: "two.md", rel: "a/b/two.md" }, { kind: "folder", name: "empty", rel: "a/b/empty", children: [] }] },
      ],
    },
  ],
};

describe("screens", () => {
  it.each([
    [{ settingsOpen: true, activeRel: "n.md", mobileTab: "today" }, { kind: "settings" }, { nav: false, fab: false }],
    [{ settingsOpen: false, activeRel: "n.md", mobileTab: "today" }, { kind: "note", rel: "n.md" }, { nav: false, fab: false }],
    [{ settingsOpen: false, activeRel: null, mobileTab: "today" }, { kind: "tab", tab: "today" }, { nav: true, fab: true }],
    [{ settingsOpen: false, activeRel: null, mobileTab: "search" }, { kind: "tab", tab: "search" }, { nav: true, fab: false }],
    [{ settingsOpen: false, activeRel: null, mobileTab: "bogus" }, { kind: "tab", tab: "home" }, { nav: true, fab: true }],
  ])("%o shows %o", (situation, screen, chrome) => {
    const chosen = chooseScreen(situation);
    expect(chosen).toEqual(screen);
    expect(chromeShown(chosen, false)).toEqual(chrome);
    expect(chromeShown(chosen, true)).toEqual({ nav: false, fab: false });
  });
});

describe("folder browser", () => {
  it("finds folders by path and counts notes through every sub-folder", () => {
    expect(folderAt(tree, "a/b")?.rel).toBe("a/b");
    expect(folderAt(tree, "a/one.md")).toBeNull();
    expect(folderAt(tree, "missing")).toBeNull();
    expect(countNotes(folderAt(tree, "a") as TreeLike)).toBe(2);
    expect(countNotes(tree)).toBe(3);
  });

  it("falls back to the nearest folder that still exists", () => {
    expect(existingFolder(tree, "a/b/gone/deeper")).toBe("a/b");
    expect(existingFolder(tree, "gone")).toBe("");
    expect(existingFolder(null, "a")).toBe("");
  });
});

describe("lists", () => {
  const notes = [
    { rel: "b.md", title: "beta", words: 5, updatedMs: 30 },
    { rel: "a.md", title: "Alpha", words: 50, updatedMs: 10 },
    { rel: "c.md", title: "gamma", words: 5, updatedMs: 20 },
  ];
  it.each([
    ["updated", "desc", ["b.md", "c.md", "a.md"]],
    ["title", "asc", ["a.md", "b.md", "c.md"]],
    ["title", "desc", ["c.md", "b.md", "a.md"]],
    ["words", "desc", ["a.md", "b.md", "c.md"]],
    ["created", "asc", ["a.md", "c.md", "b.md"]],
  ])("sorts by %s %s", (by, order, rels) => {
    expect(sortNotes(notes, by, order).map((n) => n.rel)).toEqual(rels);
  });

  it("lists categories once each, configured first, without blanks or the reserved key", () => {
    expect(categoryChips(["Work", "Home"], [" work ", "Ideas", null, "", "__uncategorized__", "ideas"])).toEqual(["Work", "Home", "Ideas"]);
  });

  it("groups hits by note with at most two text hits, title hits naming the note only", () => {
    const hit = (rel: string, line: number, kind = "body") => ({ rel, name: rel, folderRel: "", line, kind });
    const groups = groupHits([hit("x.md", 0, "title"), hit("x.md", 1), hit("y.md", 4), hit("x.md", 2), hit("x.md", 3)]);
    expect(groups.map((g) => [g.name, g.hits.map((h) => h.line)])).toEqual([
      ["x", [1, 2]],
      ["y", [4]],
    ]);
  });

  it("quotes tag queries that hold a blank", () => {
    expect(tagQuery("work")).toBe("tag:work");
    expect(tagQuery("to read")).toBe('tag:"to read"');
  });

  it("grows by 36 and never past the end", () => {
    expect([visibleCount(100, 1), visibleCount(100, 2), visibleCount(50, 3), visibleCount(0, 1)]).toEqual([36, 72, 50, 0]);
  });
});

describe("pull to sync", () => {
  it.each([
    [120, 60, "pull"],
    [128, 64, "release"],
    [400, 96, "release"],
    [-50, 0, "pull"],
  ])("a pull of %s px moves the indicator %s px", (travel, offset, label) => {
    expect(pullOffset(travel)).toBe(offset);
    expect(pullLabel(pullOffset(travel), false)).toBe(label);
  });
  it("reads syncing while a pass runs", () => expect(pullLabel(0, true)).toBe("syncing"));
});

describe("daily-notes folder", () => {
  it("checks each segment with the entry-name rules", () => {
    expect(folderPathError("Journal/2024", validateEntryName)).toBeNull();
    expect(folderPathError("", validateEntryName)).toBeNull();
    expect(folderPathError("Journal/a:b", validateEntryName)).not.toBeNull();
    expect(folderPathError("ok/..", validateEntryName)).not.toBeNull();
  });
});
