import { create } from "zustand";
import { commands } from "../core/commands";
import type { IndexEntry, IndexLink } from "../core/records";
import type { z } from "../core/zod";
import { buildLinkResolver, localeCompare, type LinkResolver } from "../model/resolver";
import { AppError } from "../core/appError";
import { readEntry } from "./indexEntries";

// The list of all notes with their metadata, kept in step with the core's index by version
// deltas. One `index_delta` call is in flight at a time; requests meanwhile coalesce into one
// rerun, and a reset makes answers in flight void.

export interface TagCount {
  tag: string;
  count: number;
}

interface State {
  version: number;
  notes: IndexEntry[];
  notesMap: Map<string, IndexEntry>;
  resolver: LinkResolver;
  tags: TagCount[];
  capped: boolean;
  loading: boolean;
  loadedAt: number;
}

interface Actions {
  refresh(): Promise<void>;
  scheduleRefresh(delayMs?: number, paths?: string[]): void;
  reset(): void;
}

export function tagCounts(notes: readonly Pick<IndexEntry, "tags">[]): TagCount[] {
  const counts = new Map<string, number>();
  for (const note of notes) for (const tag of note.tags) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  return [...counts]
    .map(([tag, count]) => ({ tag, count }))
    .sort((a, b) => b.count - a.count || localeCompare(a.tag, b.tag));
}

function initialState(): State {
  return {
    version: 0,
    notes: [],
    notesMap: new Map(),
    resolver: buildLinkResolver([]),
    tags: [],
    capped: false,
    loading: false,
    loadedAt: 0,
  };
}

type Link = z.infer<typeof IndexLink>;

// One record per written link, shared by every note that makes it: a large vault holds about ten
// links per note, most of them to the same notes. Tags repeat in the same way, so each tag's text
// is held once. The store's copy of the index is their only holder, so a full load starts the
// tables again.
let wikiLinks = new Map<string, Link>();
let mdLinks = new Map<string, Link>();
let tagTexts = new Map<string, string>();

function forgetShared(): void {
  wikiLinks = new Map();
  mdLinks = new Map();
  tagTexts = new Map();
}

function shareLinks(links: Link[]): void {
  for (let at = 0; at < links.length; at++) {
    const link = links[at];
    const md = link.kind === "md";
    const table = md ? mdLinks : wikiLinks;
    const known = table.get(link.target);
    if (known) links[at] = known;
    else {
      // The parsed reply holds a copy of the kind's text per link; a literal is one for all.
      link.kind = md ? "md" : "wiki";
      table.set(link.target, link);
    }
  }
}

function shareTags(tags: string[]): void {
  for (let at = 0; at < tags.length; at++) {
    const known = tagTexts.get(tags[at]);
    if (known !== undefined) tags[at] = known;
    else tagTexts.set(tags[at], tags[at]);
  }
}

function checkChanged(changed: unknown[], full: boolean): IndexEntry[] {
  if (!Array.isArray(changed)) throw new AppError("ipc_contract", "Expected array of NoteMeta");
  if (full) forgetShared();
  return changed.map((item) => {
    if (!item || typeof (item as { rel?: unknown }).rel !== "string") {
      throw new AppError("ipc_contract", "Invalid NoteMeta: missing string rel");
    }
    const entry = readEntry(item);
    if (!entry) return item as IndexEntry;
    shareLinks(entry.links);
    shareTags(entry.tags);
    return entry;
  });
}

const sameList = (a: readonly string[] = [], b: readonly string[] = []) =>
  a.length === b.length && a.every((item, at) => item === b[at]);

function linksDiffer(before: IndexEntry, after: IndexEntry): boolean {
  if (before.title !== after.title || !sameList(before.aliases, after.aliases)) return true;
  if (before.links.length !== after.links.length) return true;
  return before.links.some((link, at) => link.target !== after.links[at].target || link.kind !== after.links[at].kind);
}

let timer: ReturnType<typeof setTimeout> | undefined;
let inFlight: Promise<void> | null = null;
let rerun = false;
let generation = 0;
let pendingPaths = new Set<string>();
let pendingAll = false;

export const useIndexStore = create<State & Actions>()((set, get) => {
  async function runOnce(myGeneration: number): Promise<void> {
    // The refresh asks for every change since the version it holds; the pending paths only say
    // that something is due.
    pendingPaths = new Set();
    pendingAll = false;
    try {
      const delta = await commands.indexDelta(get().version, null);
      if (myGeneration !== generation) return;
      const changed = checkChanged(delta.changed, delta.full);
      const removed = delta.removed ?? [];
      if (delta.full) {
        set({
          notes: changed,
          notesMap: new Map(changed.map((n) => [n.rel, n])),
          resolver: buildLinkResolver(changed),
          tags: tagCounts(changed),
          version: delta.version,
          capped: delta.capped,
          loading: false,
          loadedAt: Date.now(),
        });
        return;
      }
      const state = get();
      if (changed.length === 0 && removed.length === 0 && delta.version === state.version) {
        if (state.loading) set({ loading: false });
        return;
      }
      const map = new Map(state.notesMap);
      let linksChanged = removed.length > 0;
      let tagsChanged = removed.length > 0;
      let added = false;
      for (const rel of removed) map.delete(rel);
      for (const note of changed) {
        const before = map.get(note.rel);
        if (!before) {
          linksChanged = tagsChanged = added = true;
        } else {
          if (linksDiffer(before, note)) linksChanged = true;
          if (!sameList(before.tags, note.tags)) tagsChanged = true;
        }
        map.set(note.rel, note);
      }
      // A save changes notes already listed: they take their places in the list as it stands,
      // without sorting the whole vault again after every pause in the typing.
      const notes =
        added || removed.length > 0
          ? [...map.values()].sort((a, b) => localeCompare(a.rel, b.rel))
          : state.notes.map((note) => map.get(note.rel) ?? note);
      set({
        notes,
        notesMap: map,
        resolver: linksChanged ? buildLinkResolver(notes) : state.resolver,
        tags: tagsChanged ? tagCounts(notes) : state.tags,
        version: delta.version,
        capped: delta.capped,
        loading: false,
        loadedAt: Date.now(),
      });
    } catch (error) {
      if (myGeneration !== generation) return;
      console.error("Index refresh failed:", error);
      set({ loading: false });
    }
  }

  return {
    ...initialState(),

    refresh() {
      pendingAll = true;
      pendingPaths = new Set();
      if (inFlight) {
        rerun = true;
        return inFlight;
      }
      if (get().loadedAt === 0) set({ loading: true });
      const myGeneration = generation;
      const run = runOnce(myGeneration).finally(() => {
        if (inFlight === run) inFlight = null;
        if (rerun && myGeneration === generation) {
          rerun = false;
          void get().refresh();
        }
      });
      inFlight = run;
      return run;
    },

    scheduleRefresh(delayMs = 800, paths) {
      if (paths && paths.length > 0 && !pendingAll) for (const path of paths) pendingPaths.add(path);
      else pendingAll = true;
      clearTimeout(timer);
      timer = setTimeout(() => {
        timer = undefined;
        void get().refresh();
      }, delayMs);
    },

    reset() {
      generation++;
      clearTimeout(timer);
      timer = undefined;
      inFlight = null;
      rerun = false;
      pendingPaths = new Set();
      pendingAll = false;
      forgetShared();
      set(initialState());
    },
  };
});

/** The paths a scheduled refresh is waiting for (diagnosis and tests). */
export function pendingIndexPaths(): { all: boolean; paths: string[] } {
  return { all: pendingAll, paths: [...pendingPaths] };
}
