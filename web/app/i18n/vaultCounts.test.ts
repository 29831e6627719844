import { describe, expect, it } from "vitest";
import type { TreeNodeLike } from "../model/treeRules";
import { vaultCountsText } from "./vaultCounts";

const note = (rel: string): TreeNodeLike => ({ kind: "note", name: rel, rel });
const folder = (rel: string, children: TreeNodeLike[]): TreeNodeLike => ({ kind: "folder", name: rel, rel, children });

describe("the vault's counts", () => {
  const tree = folder("", [note("a.md"), folder("Ideas", [note("Ideas/b.md"), folder("Ideas/Old", [])])]);

  it.each([
    ["en", tree, "2 notes · 2 folders"],
    ["id", tree, "2 catatan · 2 folder"],
    ["en", folder("", [note("a.md"), folder("x", [])]), "1 note · 1 folder"],
    ["id", folder("", [note("a.md"), folder("x", [])]), "1 catatan · 1 folder"],
  ] as const)("in %s, counted from the tree as it stands", (language, root, expected) => {
    expect(vaultCountsText("settings.vault.counts", root, { noteCount: 1, folderCount: 0 }, language)).toBe(expected);
  });

  it("uses the counts of the opening until the tree is in", () => {
    expect(vaultCountsText("mobile.settings.vaultCounts", null, { noteCount: 20, folderCount: 7 }, "en")).toBe("20 notes · 7 folders");
  });
});
