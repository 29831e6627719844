import { describe, expect, it } from "vitest";
import type { TreeNodeLike } from "../model/treeRules";
import { filterDestinations, moveDestinations, moveEntryInfo, stepHighlight } from "./moveTargets";

const folder = (rel: string, children: TreeNodeLike[] = []): TreeNodeLike => ({ kind: "folder", name: rel.split("/").pop()!, rel, children });
const note = (rel: string): TreeNodeLike => ({ kind: "note", name: rel.split("/").pop()!, rel });

const tree = folder("", [
  folder("Projects", [folder("Projects/Alpha", [folder("Projects/Alpha/Drafts")]), note("Projects/plan.md")]),
  folder("Projects-old"),
  folder("Daily"),
  note("inbox.md"),
]);
const rels = (list: { rel: string }[]) => list.map((d) => d.rel);

describe("move destinations", () => {
  it("lists the root first and then every folder depth-first with its depth", () => {
    expect(moveDestinations(tree, "inbox.md", "Top")).toEqual([
      { rel: "", name: "Top", depth: 0 },
      { rel: "Projects", name: "Projects", depth: 0 },
      { rel: "Projects/Alpha", name: "Alpha", depth: 1 },
      { rel: "Projects/Alpha/Drafts", name: "Drafts", depth: 2 },
      { rel: "Projects-old", name: "Projects-old", depth: 0 },
      { rel: "Daily", name: "Daily", depth: 0 },
    ]);
  });

  it("never offers a moved folder itself or anything inside it, but keeps look-alike siblings", () => {
    expect(rels(moveDestinations(tree, "Projects", "Top"))).toEqual(["", "Projects-old", "Daily"]);
    expect(rels(moveDestinations(tree, "Projects/Alpha", "Top"))).toEqual(["", "Projects", "Projects-old", "Daily"]);
  });

  it("offers only the root without a tree", () => {
    expect(rels(moveDestinations(null, "a.md", "Top"))).toEqual([""]);
  });
});

describe("the moved entry", () => {
  it.each([
    ["Projects/plan.md", { isFolder: false, name: "plan", parent: "Projects" }],
    ["inbox.MD", { isFolder: false, name: "inbox", parent: "" }],
    ["Projects/Alpha", { isFolder: true, name: "Alpha", parent: "Projects" }],
  ])("%s", (rel, info) => expect(moveEntryInfo(rel)).toEqual(info));
});

describe("filtering and the highlight", () => {
  const all = moveDestinations(tree, "inbox.md", "Notes (top level)");
  it("matches name or rel without regard to case, after trimming; a blank text keeps all", () => {
    expect(rels(filterDestinations(all, "  "))).toEqual(rels(all));
    expect(rels(filterDestinations(all, " TOP "))).toEqual([""]);
    expect(rels(filterDestinations(all, "alpha/"))).toEqual(["Projects/Alpha/Drafts"]);
    expect(filterDestinations(all, "nothing")).toEqual([]);
  });
  it("wraps around and stays at 0 on an empty list", () => {
    expect([stepHighlight(0, -1, 3), stepHighlight(2, 1, 3), stepHighlight(1, 1, 3), stepHighlight(0, 1, 0)]).toEqual([2, 0, 2, 0]);
  });
});
