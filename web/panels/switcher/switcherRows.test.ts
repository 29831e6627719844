import { describe, expect, it } from "vitest";
import type { TreeNode } from "../../app/stores/notesStore";
import { switcherCandidates, switcherOptionId, switcherRows } from "./switcherRows";

const n = (rel: string): TreeNode => ({ kind: "note", rel, name: rel.slice(rel.lastIndexOf("/") + 1) });
const folder = (rel: string, children: TreeNode[]): TreeNode => ({ kind: "folder", rel, name: rel, children });

const tree = folder("", [folder("b", [n("b/project-plan.md"), folder("b/c", [n("b/c/deep.md")])]), n("Plan.md"), n("zeta.md")]);

describe("quick switcher rows", () => {
  it("takes the tree's notes depth first, and lists the first ten as they are when nothing is typed", () => {
    const candidates = switcherCandidates(tree);
    expect(candidates.map((c) => c.rel)).toEqual(["b/project-plan.md", "b/c/deep.md", "Plan.md", "zeta.md"]);
    const many = Array.from({ length: 12 }, (_, i) => ({ rel: `${i}.md`, name: `${i}.md` }));
    expect(switcherRows("   ", many).map((r) => r.rel)).toEqual(many.slice(0, 10).map((r) => r.rel));
  });

  it("puts the exact name before a looser match, and leaves out notes that do not match", () => {
    expect(switcherRows("plan", switcherCandidates(tree)).map((r) => r.rel)).toEqual(["Plan.md", "b/project-plan.md"]);
  });

  it("matches the name without .md in any case, not the folder", () => {
    expect(switcherRows("md", [{ rel: "md/x.MD", name: "x.MD" }])).toEqual([]);
    expect(switcherRows("b", switcherCandidates(tree)).map((r) => r.rel)).toEqual([]);
  });

  it("makes a row id of the path's safe characters", () => {
    expect(switcherOptionId("Notes/my plan ü.md")).toBe("switcher-opt-Notes_my_plan___md");
  });
});
