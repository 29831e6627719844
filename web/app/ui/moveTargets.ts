import { folderChoices, type TreeNodeLike } from "../model/treeRules";
import { lastSegment, noteName } from "../model/noteText";

// What the move-to dialog offers: the vault root, then every folder in tree order, never the
// moved folder itself nor anything inside it (the core would refuse such a move).

export interface MoveDestination {
  rel: string;
  name: string;
  depth: number;
}

export interface MoveEntryInfo {
  isFolder: boolean;
  /** The last segment, without ".md" for a note. */
  name: string;
  /** The folder holding the entry; empty for the vault root. */
  parent: string;
}

export function moveEntryInfo(rel: string): MoveEntryInfo {
  const isFolder = !/\.md$/i.test(rel);
  const cut = rel.lastIndexOf("/");
  return { isFolder, name: isFolder ? lastSegment(rel) : noteName(rel), parent: cut < 0 ? "" : rel.slice(0, cut) };
}

export function moveDestinations(tree: TreeNodeLike | null | undefined, rel: string, rootName: string): MoveDestination[] {
  const info = moveEntryInfo(rel);
  return [{ rel: "", name: rootName, depth: 0 }, ...folderChoices(tree, info.isFolder ? rel : null)];
}

/** A blank text keeps everything; otherwise a case-blind match on the name or the rel. */
export function filterDestinations(list: readonly MoveDestination[], text: string): MoveDestination[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return [...list];
  return list.filter((d) => d.name.toLowerCase().includes(needle) || d.rel.toLowerCase().includes(needle));
}

/** The highlight after Up or Down, wrapping around; 0 on an empty list. */
export function stepHighlight(current: number, delta: number, length: number): number {
  if (length === 0) return 0;
  return (((current + delta) % length) + length) % length;
}
