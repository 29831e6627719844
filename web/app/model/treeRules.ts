// Path tests of the file tree, where a dragged entry would land, move targets, the visible rows
// and keyboard movement through them.

export interface TreeNodeLike {
  kind: "folder" | "note";
  name: string;
  rel: string;
  children?: TreeNodeLike[];
}

const slashes = (path: string) => path.replace(/\\/g, "/");

/** The notes and folders below the root of a tree (the root itself is the vault, not a folder). */
export function treeCounts(root: TreeNodeLike): { notes: number; folders: number } {
  const counts = { notes: 0, folders: 0 };
  const walk = (node: TreeNodeLike) => {
    for (const child of node.children ?? []) {
      if (child.kind === "note") counts.notes += 1;
      else {
        counts.folders += 1;
        walk(child);
      }
    }
  };
  walk(root);
  return counts;
}

export function parentFolder(path: string): string {
  const p = slashes(path);
  const at = p.lastIndexOf("/");
  return at < 0 ? "" : p.slice(0, at);
}

export function isSameOrInside(path: string, folder: string): boolean {
  const p = slashes(path);
  const f = slashes(folder);
  return p === f || p.startsWith(`${f}/`);
}

const lastSegmentOf = (path: string) => path.split("/").pop() ?? "";

export type TargetKind = "folder" | "note" | "root";

export interface DropResult {
  targetDestFolder: string | null;
  targetLabel: string;
  isInvalid: boolean;
}

export function dropTarget(
  dragged: string,
  draggedKind: "folder" | "note",
  target: string | null | undefined,
  targetKind: TargetKind | string | null | undefined,
  targetLabel?: string,
): DropResult | null {
  if (!targetKind) return null;
  const from = parentFolder(dragged);
  if (targetKind === "root" || target === "") {
    return from === "" ? null : { targetDestFolder: "", targetLabel: "Top level", isInvalid: false };
  }
  if (target === null || target === undefined) return null;
  if (targetKind === "folder") {
    if (draggedKind === "folder" && isSameOrInside(target, dragged)) {
      return { targetDestFolder: null, targetLabel: targetLabel || lastSegmentOf(target) || "Folder", isInvalid: true };
    }
    if (target === from) return null;
    return { targetDestFolder: target, targetLabel: targetLabel || lastSegmentOf(target) || "Folder", isInvalid: false };
  }
  if (targetKind === "note") {
    if (target === dragged) return null;
    const dest = parentFolder(target);
    const label = dest === "" ? "Top level" : lastSegmentOf(dest) || "Folder";
    if (draggedKind === "folder" && isSameOrInside(target, dragged)) {
      return { targetDestFolder: null, targetLabel: label, isInvalid: true };
    }
    if (dest === from) return null;
    return { targetDestFolder: dest, targetLabel: label, isInvalid: false };
  }
  return null;
}

/** The drop of several entries: the first invalid result decides, else the first result. */
export function dropTargetOfMany(
  rels: readonly string[],
  target: string | null | undefined,
  targetKind: TargetKind | string | null | undefined,
  targetLabel?: string,
): DropResult | null {
  let first: DropResult | null = null;
  for (const rel of rels) {
    const result = dropTarget(rel, /\.md$/i.test(rel) ? "note" : "folder", target, targetKind, targetLabel);
    if (result?.isInvalid) return result;
    first ??= result;
  }
  return first;
}

/** What actually moves: no entry inside another dragged folder, none already at the destination. */
export function entriesToMove(rels: readonly string[], dest: string): string[] {
  const folders = rels.filter((rel) => !/\.md$/i.test(rel));
  return rels.filter(
    (rel) => !folders.some((folder) => folder !== rel && isSameOrInside(rel, folder)) && parentFolder(rel) !== dest,
  );
}

/** The top-most entries of a selection: an entry inside another selected folder is dropped. */
export function topMostEntries(rels: readonly string[]): string[] {
  return rels.filter((rel) => !rels.some((other) => other !== rel && isSameOrInside(rel, other)));
}

export function folderChoices(tree: TreeNodeLike | null | undefined, excluded?: string | null): { rel: string; name: string; depth: number }[] {
  const out: { rel: string; name: string; depth: number }[] = [];
  const walk = (nodes: readonly TreeNodeLike[] | undefined, depth: number) => {
    for (const node of nodes ?? []) {
      if (node.kind !== "folder") continue;
      if (excluded && isSameOrInside(node.rel, excluded)) continue;
      out.push({ rel: node.rel, name: node.name, depth });
      walk(node.children, depth + 1);
    }
  };
  walk(tree?.children, 0);
  return out;
}

export interface TreeRow<N extends TreeNodeLike = TreeNodeLike> {
  rel: string;
  name: string;
  kind: "folder" | "note";
  depth: number;
  parentRel: string;
  node: N;
}

export function visibleTreeRows<N extends TreeNodeLike>(tree: N | null | undefined, expanded: ReadonlySet<string>): TreeRow<N>[] {
  const rows: TreeRow<N>[] = [];
  const walk = (nodes: readonly N[] | undefined, depth: number, parentRel: string) => {
    for (const node of nodes ?? []) {
      rows.push({ rel: node.rel, name: node.name, kind: node.kind, depth, parentRel, node });
      if (node.kind === "folder" && expanded.has(node.rel)) walk(node.children as N[] | undefined, depth + 1, node.rel);
    }
  };
  walk(tree?.children as N[] | undefined, 0, "");
  return rows;
}

export function treeKeyTarget(key: string, current: string | null | undefined, rows: readonly { rel: string }[]): string | null {
  if (rows.length === 0) return null;
  const at = current ? rows.findIndex((row) => row.rel === current) : -1;
  switch (key) {
    case "Home":
      return rows[0].rel;
    case "End":
      return rows[rows.length - 1].rel;
    case "ArrowDown":
      return at < 0 || at === rows.length - 1 ? rows[0].rel : rows[at + 1].rel;
    case "ArrowUp":
      return at <= 0 ? rows[rows.length - 1].rel : rows[at - 1].rel;
    default:
      return null;
  }
}

export function displayName(row: { kind: string; name: string }): string {
  return row.kind === "note" ? row.name.replace(/\.md$/i, "") : row.name;
}

/** The edge bands of the tree's scroller where a drag scrolls it, and the most it moves a frame. */
export const autoScrollBand = 32;
export const autoScrollMaxStep = 10;

/**
 * How far a drag at `pointerY` scrolls the tree this frame: negative up, positive down, 0 outside
 * the bands or where there is nothing more to show. Deeper into a band scrolls faster.
 */
export function autoScrollStep(
  pointerY: number,
  view: { top: number; bottom: number },
  scroll: { top: number; height: number; viewHeight: number },
): number {
  const depthUp = view.top + autoScrollBand - pointerY;
  const depthDown = pointerY - (view.bottom - autoScrollBand);
  const speed = (depth: number) => autoScrollMaxStep * Math.min(1, Math.max(0.2, depth / autoScrollBand));
  if (depthUp > 0 && pointerY >= view.top && scroll.top > 0) return -speed(depthUp);
  if (depthDown > 0 && pointerY <= view.bottom && scroll.top + scroll.viewHeight < scroll.height) return speed(depthDown);
  return 0;
}
