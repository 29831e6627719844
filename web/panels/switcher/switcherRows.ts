import type { TreeNode } from "../../app/stores/notesStore";
import { fuzzyMatch } from "../palette/fuzzy";
import { fileStem } from "../palette/paletteRows";

// The quick switcher's rows: notes of the vault tree, found by their file name.

export interface SwitcherNote {
  rel: string;
  name: string;
}

const rowLimit = 10;

/** Every note of the tree, depth first, a folder's own entry before its children. */
export function switcherCandidates(tree: TreeNode | null): SwitcherNote[] {
  const out: SwitcherNote[] = [];
  const walk = (node: TreeNode) => {
    if (node.kind === "note") out.push({ rel: node.rel, name: node.name });
    node.children?.forEach(walk);
  };
  if (tree) walk(tree);
  return out;
}

export function switcherRows(input: string, candidates: readonly SwitcherNote[]): SwitcherNote[] {
  if (input.trim() === "") return candidates.slice(0, rowLimit);
  return candidates
    .flatMap((note) => {
      const m = fuzzyMatch(input, fileStem(note.name));
      return m.matches ? [{ note, score: m.score }] : [];
    })
    .sort((a, b) => b.score - a.score)
    .slice(0, rowLimit)
    .map((r) => r.note);
}

/** The element id of a note's row: the rel with everything but ASCII letters, digits, "_" and "-" as "_". */
export const switcherOptionId = (rel: string) => `switcher-opt-${rel.replace(/[^A-Za-z0-9_-]/g, "_")}`;
