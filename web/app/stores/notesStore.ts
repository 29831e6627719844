import { create } from "zustand";
import type { NoteReadResult, VaultInfo } from "../core/records";
import type { z } from "../core/zod";
import { detectLineEnding, normalizeLineEndings, type LineEnding } from "../../editor/envelope";
import { splitFrontmatter } from "../../editor/frontmatter";
import { countWords } from "../model/words";
import { rememberDiskText } from "./versionHistoryStore";
import { writingStats } from "./writingStats";

// The open vault, its tree, a cache of note texts and the note in the main editor pane, with
// what it takes to write that note back byte-exact. The operations live beside it (notes/*),
// each going through the core client and updating this state.

export interface TreeNode {
  kind: "folder" | "note";
  name: string;
  rel: string;
  children?: TreeNode[];
  updatedAt?: number;
  size?: number;
}

export type DiskConflict = null | { type: "modified" } | { type: "deleted" };

export interface NotesState {
  vault: VaultInfo | null;
  tree: TreeNode | null;
  notesCache: Map<string, string>;
  activeRel: string | null;
  activeRaw: string | null;
  activeData: Record<string, unknown>;
  activeHash: string | null;
  activeBom: boolean;
  activeEol: LineEnding;
  isDirty: boolean;
  contentRevision: number;
  busy: boolean;
  diskConflict: DiskConflict;
  bootError: null | { root: string; message: string };
}

export const notesCacheLimit = 150;

export function initialNotesState(): NotesState {
  return {
    vault: null,
    tree: null,
    notesCache: new Map(),
    activeRel: null,
    activeRaw: null,
    activeData: {},
    activeHash: null,
    activeBom: false,
    activeEol: "\n",
    isDirty: false,
    contentRevision: 0,
    busy: false,
    diskConflict: null,
    bootError: null,
  };
}

export const useNotesStore = create<NotesState>()(() => initialNotesState());

const get = () => useNotesStore.getState();
const set = (patch: Partial<NotesState>) => useNotesStore.setState(patch);

/** Puts a text in the cache as its newest entry, dropping the oldest beyond the limit. */
export function cacheNote(rel: string, text: string): void {
  const cache = get().notesCache;
  // Already the newest with this text (the open note after a save): nothing to tell anyone.
  if (cache.get(rel) === text && [...cache.keys()].pop() === rel) return;
  const next = new Map(cache);
  next.delete(rel);
  next.set(rel, text);
  while (next.size > notesCacheLimit) next.delete(next.keys().next().value as string);
  set({ notesCache: next });
}

export function uncacheNote(rel: string): void {
  if (!get().notesCache.has(rel)) return;
  const next = new Map(get().notesCache);
  next.delete(rel);
  set({ notesCache: next });
}

/** Makes a note as read the active one: LF text, its hash, mark and line endings; clean. */
export function loadIntoStore(rel: string, read: Pick<z.infer<typeof NoteReadResult>, "raw" | "hash" | "bom">): void {
  const text = normalizeLineEndings(read.raw);
  set({
    activeRel: rel,
    activeRaw: text,
    activeData: frontmatterData(text),
    activeHash: read.hash,
    activeBom: read.bom,
    activeEol: detectLineEnding(read.raw),
    isDirty: false,
    diskConflict: null,
  });
  cacheNote(rel, text);
  rememberDiskText(rel, text);
  writingStats.setBaseline(rel, () => countWords(text));
}

// The front matter block each active data object was read from.
const dataBlocks = new WeakMap<object, string>();

/**
 * The front matter of `text` as data: `previous` itself when the block reads the same, so that
 * what shows a note's properties (the tree's and the tabs' icons) stays as it is while the text
 * under them is typed.
 */
export function frontmatterData(text: string, previous: Record<string, unknown> | null = null): Record<string, unknown> {
  const split = splitFrontmatter(text);
  if (previous && dataBlocks.get(previous) === split.frontmatterBlock) return previous;
  dataBlocks.set(split.data, split.frontmatterBlock);
  return split.data;
}

/** The editor hands over its text; `dirty` says whether it still has to be written. */
export function setActiveContent(input: string, dirty = true): void {
  const text = normalizeLineEndings(input);
  const s = get();
  if (s.activeRel === null) return;
  const changed = text !== s.activeRaw;
  if (!changed && dirty === s.isDirty) return;
  const patch: Partial<NotesState> = { isDirty: dirty };
  if (changed) {
    patch.activeRaw = text;
    patch.activeData = frontmatterData(text, s.activeData);
    patch.contentRevision = s.contentRevision + 1;
    // Typing overwrites the entry in place, without making it the newest. The cache stays the
    // same map: the open note is shown from its own text, and the views listing other notes'
    // cached texts need not draw again at every pause.
    if (s.notesCache.has(s.activeRel)) s.notesCache.set(s.activeRel, text);
    else patch.notesCache = new Map(s.notesCache).set(s.activeRel, text);
  }
  set(patch);
}

export function markDirty(): void {
  const s = get();
  if (s.activeRel === null) return;
  set({ isDirty: true, contentRevision: s.contentRevision + 1 });
}

export function clearActiveNote(): void {
  set({
    activeRel: null,
    activeRaw: null,
    activeData: {},
    activeHash: null,
    isDirty: false,
    diskConflict: null,
  });
}
