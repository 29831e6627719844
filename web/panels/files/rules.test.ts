import { describe, expect, it } from "vitest";
import { autoScrollStep, dropTarget, dropTargetOfMany, entriesToMove, folderChoices, topMostEntries, treeKeyTarget, visibleTreeRows, type TreeNodeLike } from "../../app/model/treeRules";

const tree: TreeNodeLike = {
  kind: "folder",
  name: "",
  rel: "",
  children: [
    { kind: "folder", name: "A", rel: "A", children: [
      { kind: "folder", name: "B", rel: "A/B", children: [{ kind: "note", name: "deep.md", rel: "A/B/deep.md" }] },
      { kind: "note", name: "n.md", rel: "A/n.md" },
    ] },
    { kind: "note", name: "top.md", rel: "top.md" },
  ],
};

describe("drop targets", () => {
  it.each([
    ["folder onto its own sub-folder", "A", "folder", "A/B", "folder", { targetDestFolder: null, targetLabel: "B", isInvalid: true }],
    ["folder onto a note inside it", "A", "folder", "A/B/deep.md", "note", { targetDestFolder: null, targetLabel: "B", isInvalid: true }],
    ["note onto a note of the same folder", "A/n.md", "note", "A/other.md", "note", null],
    ["note onto a note elsewhere", "top.md", "note", "A/B/deep.md", "note", { targetDestFolder: "A/B", targetLabel: "B", isInvalid: false }],
    ["top-level note onto the top level", "top.md", "note", "", "root", null],
    ["nested note onto the top level", "A/n.md", "note", null, "root", { targetDestFolder: "", targetLabel: "Top level", isInvalid: false }],
    ["note onto its own folder", "A/n.md", "note", "A", "folder", null],
    ["no target kind", "A/n.md", "note", "A", undefined, null],
  ] as const)("%s", (_, rel, kind, target, targetKind, expected) =>
    expect(dropTarget(rel, kind, target, targetKind)).toEqual(expected),
  );

  it("lets one invalid entry decide a drag of several, and moves a folder without its own notes", () => {
    expect(dropTargetOfMany(["top.md", "A"], "A/B", "folder")?.isInvalid).toBe(true);
    expect(entriesToMove(["A/n.md", "A", "top.md"], "Z")).toEqual(["A", "top.md"]);
    expect(topMostEntries(["A/n.md", "A"])).toEqual(["A"]);
  });
});

describe("tree navigation", () => {
  const rows = visibleTreeRows(tree, new Set(["A"]));

  it("walks expanded folders only, with depths and parents", () => {
    expect(rows.map((r) => [r.rel, r.depth, r.parentRel])).toEqual([
      ["A", 0, ""],
      ["A/B", 1, "A"],
      ["A/n.md", 1, "A"],
      ["top.md", 0, ""],
    ]);
    expect(folderChoices(tree, "A/B")).toEqual([{ rel: "A", name: "A", depth: 0 }]);
  });

  it.each([
    ["ArrowUp", "A", "top.md"],
    ["ArrowDown", "top.md", "A"],
    ["ArrowDown", null, "A"],
    ["ArrowUp", null, "top.md"],
    ["ArrowDown", "A/B", "A/n.md"],
    ["End", "A", "top.md"],
    ["x", "A", null],
  ])("%s from %s goes to %s", (key, current, expected) => expect(treeKeyTarget(key, current, rows)).toBe(expected));
});

describe("scrolling the tree while dragging near its edges", () => {
  // A 300 px scroller at y 100..400 over 1,000 px of rows.
  const view = { top: 100, bottom: 400 };
  const at = (top: number) => ({ top, height: 1000, viewHeight: 300 });
  it.each([
    ["the middle", 250, 200, 0],
    ["the top edge, scrolled down", 100, 200, -10],
    ["half into the top band", 116, 200, -5],
    ["just inside the top band", 131, 200, -2],
    ["the top band at the top", 110, 0, 0],
    ["the bottom edge", 400, 200, 10],
    ["half into the bottom band", 384, 200, 5],
    ["the bottom band at the end", 390, 700, 0],
    ["below the scroller", 450, 200, 0],
  ])("at %s", (_, y, top, step) => expect(autoScrollStep(y, view, at(top))).toBeCloseTo(step));
});
