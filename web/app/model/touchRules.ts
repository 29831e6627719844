// Pure rules of the touch shell: which screen shows, the folder browser, sorting and grouping of
// notes and search hits, the pull-to-sync gesture and the long press. Kept apart from React so
// they are tested without a DOM.

export type MobileTab = "home" | "notes" | "today" | "search";
export const mobileTabs: readonly MobileTab[] = ["home", "notes", "today", "search"];

export type Screen = { kind: "settings" } | { kind: "note"; rel: string } | { kind: "tab"; tab: MobileTab };

export function asMobileTab(tab: string): MobileTab {
  return (mobileTabs as readonly string[]).includes(tab) ? (tab as MobileTab) : "home";
}

/** Settings over a note over the tab's own screen. */
export function chooseScreen(s: { settingsOpen: boolean; activeRel: string | null; mobileTab: string }): Screen {
  if (s.settingsOpen) return { kind: "settings" };
  if (s.activeRel !== null) return { kind: "note", rel: s.activeRel };
  return { kind: "tab", tab: asMobileTab(s.mobileTab) };
}

/** The bottom navigation and the new-note button show only on the tab screens, outside zen mode. */
export function chromeShown(screen: Screen, zenMode: boolean): { nav: boolean; fab: boolean } {
  const nav = screen.kind === "tab" && !zenMode;
  return { nav, fab: nav && screen.kind === "tab" && screen.tab !== "search" };
}

export interface TreeLike {
  kind: "folder" | "note";
  name: string;
  rel: string;
  children?: TreeLike[];
  updatedAt?: number;
}

/** The folder node at `rel` ("" is the root); null when it is not in the tree. */
export function folderAt<T extends TreeLike>(tree: T | null | undefined, rel: string): T | null {
  if (!tree) return null;
  if (rel === "") return tree;
  let node: T | undefined = tree;
  let path = "";
  for (const part of rel.split("/")) {
    path = path ? `${path}/${part}` : part;
    node = node?.children?.find((c) => c.kind === "folder" && c.rel === path) as T | undefined;
    if (!node) return null;
  }
  return node;
}

/** Notes in a folder and all its sub-folders. */
export function countNotes(folder: TreeLike): number {
  let n = 0;
  for (const child of folder.children ?? []) n += child.kind === "note" ? 1 : countNotes(child);
  return n;
}

export function parentOf(rel: string): string {
  const at = rel.lastIndexOf("/");
  return at < 0 ? "" : rel.slice(0, at);
}

/** The nearest folder of `rel` that still exists, so a deleted or renamed folder never strands the browser. */
export function existingFolder(tree: TreeLike | null | undefined, rel: string): string {
  let at = rel;
  while (at !== "" && !folderAt(tree, at)) at = parentOf(at);
  return at;
}

export interface SortableNote {
  rel: string;
  title: string;
  words: number;
  updatedMs: number;
}

export type SortBy = "title" | "words" | "updated" | "created";

/** By title (locale order), words or time changed (the default); "desc" reverses. Ties by path. */
export function sortNotes<T extends SortableNote>(notes: readonly T[], by: string, order: string): T[] {
  const key: (a: T, b: T) => number =
    by === "title"
      ? (a, b) => a.title.localeCompare(b.title, undefined, { sensitivity: "base" })
      : by === "words"
        ? (a, b) => a.words - b.words
        : (a, b) => a.updatedMs - b.updatedMs;
  const sign = order === "desc" ? -1 : 1;
  return [...notes].sort((a, b) => sign * key(a, b) || a.rel.localeCompare(b.rel));
}

export const uncategorisedKey = "__uncategorized__";

/** The category chips after "All": configured ones first, then the notes' own, trimmed, once each. */
export function categoryChips(configured: readonly string[], noteCategories: readonly (string | null | undefined)[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of [...configured, ...noteCategories]) {
    const name = (raw ?? "").trim();
    if (!name || name === uncategorisedKey) continue;
    const folded = name.toLowerCase();
    if (seen.has(folded)) continue;
    seen.add(folded);
    out.push(name);
  }
  return out;
}

export interface HitLike {
  rel: string;
  name: string;
  folderRel: string;
  line: number;
  kind?: string;
}

export interface HitGroup<H extends HitLike> {
  rel: string;
  name: string;
  folder: string;
  hits: H[];
}

/** Search hits by note in the order the notes first appear, with at most two text hits each. */
export function groupHits<H extends HitLike>(hits: readonly H[], perNote = 2): HitGroup<H>[] {
  const groups = new Map<string, HitGroup<H>>();
  for (const hit of hits) {
    let group = groups.get(hit.rel);
    if (!group) {
      group = { rel: hit.rel, name: hit.name.replace(/\.md$/i, ""), folder: hit.folderRel, hits: [] };
      groups.set(hit.rel, group);
    }
    if (hit.kind !== "title" && group.hits.length < perNote) group.hits.push(hit);
  }
  return [...groups.values()];
}

/** The query a tag chip sets: quoted when the tag holds a blank. */
export function tagQuery(tag: string): string {
  return /\s/.test(tag) ? `tag:"${tag}"` : `tag:${tag}`;
}

export const pullMaxPx = 96;
export const pullTriggerPx = 64;
export const pullSyncingPx = 36;

/** The indicator follows half the finger's travel, up to 96 px. */
export function pullOffset(travel: number): number {
  return Math.max(0, Math.min(pullMaxPx, travel / 2));
}

export type PullLabel = "pull" | "release" | "syncing";
export function pullLabel(offset: number, syncing: boolean): PullLabel {
  if (syncing) return "syncing";
  return offset >= pullTriggerPx ? "release" : "pull";
}

export const longPressMs = 500;
export const longPressSlopPx = 10;
export const fabHoldMs = 450;

/** A press becomes a long press unless it moves further than the slop before the time is up. */
export function movedTooFar(start: { x: number; y: number }, now: { x: number; y: number }, slop = longPressSlopPx): boolean {
  return Math.hypot(now.x - start.x, now.y - start.y) > slop;
}

export const listStep = 36;

/** How many items an incremental list shows after `pages` sentinel sightings. */
export function visibleCount(total: number, pages: number, step = listStep): number {
  return Math.min(total, step * Math.max(1, pages));
}

/** The greeting's string key by the hour of the day. */
export function greetingKeyFor(hour: number): string {
  if (hour < 5) return "mobile.home.greetingsStillUp";
  if (hour < 12) return "mobile.home.greetingsMorning";
  if (hour < 18) return "mobile.home.greetingsAfternoon";
  return "mobile.home.greetingsEvening";
}

/** A folder path checked segment by segment; the first failing segment's message, or null when valid. */
export function folderPathError(path: string, check: (segment: string) => { valid: true } | { valid: false; error: string }): string | null {
  const trimmed = path.trim().replace(/^\/+|\/+$/g, "");
  if (trimmed === "") return null;
  for (const segment of trimmed.split("/")) {
    const result = check(segment);
    if (!result.valid) return result.error;
  }
  return null;
}
