import type { IndexEntry } from "../../app/core/records";
import { localeCompare, sanitiseNoteName, type LinkResolver } from "../../app/model/resolver";

// The weak spots of a vault, found from the index alone: broken links, shared names, orphans,
// blank notes and oversized ones. They are hints to tidy up, not faults, so the panel lists them
// without alarm.

export const oversizedBytes = 2 * 1024 * 1024;

export type HealthEntry = Pick<IndexEntry, "rel" | "title" | "links"> & { blank?: boolean; words?: number; size?: number };

export interface NoteRef {
  rel: string;
  title: string;
}

export interface BrokenLink {
  target: string;
  kind: "wiki" | "md";
  from: NoteRef[];
}

export interface DuplicateName {
  title: string;
  notes: NoteRef[];
}

export interface HealthReport {
  notes: number;
  broken: BrokenLink[];
  duplicates: DuplicateName[];
  orphans: NoteRef[];
  empty: NoteRef[];
  oversized: NoteRef[];
  issueCount: number;
}

const base = new Intl.Collator(undefined, { sensitivity: "base" });
const byTitle = (a: NoteRef, b: NoteRef) => base.compare(a.title, b.title) || localeCompare(a.rel, b.rel);

const stemOf = (rel: string) => (rel.split("/").pop() ?? rel).replace(/\.md$/i, "").trim();

/** True when the rel lies in the daily-notes folder, which orphans never count. */
export function inDailyFolder(rel: string, dailyFolder: string | null | undefined): boolean {
  const folder = (dailyFolder ?? "").replace(/^[\\/]+|[\\/]+$/g, "").toLowerCase();
  if (!folder) return false;
  const lower = rel.toLowerCase();
  return lower === folder || lower.startsWith(`${folder}/`);
}

export function analyseHealth(entries: readonly HealthEntry[], resolver: LinkResolver, dailyFolder: string | null | undefined): HealthReport {
  const broken = new Map<string, BrokenLink>();
  const names = new Map<string, { label: string; rels: NoteRef[] }>();
  const orphans: NoteRef[] = [];
  const empty: NoteRef[] = [];
  const oversized: NoteRef[] = [];

  const register = (name: string, note: NoteRef) => {
    const key = name.toLowerCase();
    const known = names.get(key);
    if (!known) names.set(key, { label: name, rels: [note] });
    else if (!known.rels.some((n) => n.rel === note.rel)) known.rels.push(note);
  };

  for (const entry of entries) {
    const note = { rel: entry.rel, title: entry.title };
    let connected = resolver.backlinks(entry.rel).some((b) => b.rel !== entry.rel);
    for (const link of entry.links ?? []) {
      const target = resolver.resolve(link.target, entry.rel, link.kind);
      if (target === entry.rel) continue;
      if (target) {
        connected = true;
        continue;
      }
      const written = link.target.trim();
      const key = `${link.kind}:${written.toLowerCase()}`;
      let item = broken.get(key);
      if (!item) broken.set(key, (item = { target: written, kind: link.kind, from: [] }));
      if (!item.from.some((n) => n.rel === entry.rel)) item.from.push(note);
    }
    const isEmpty = entry.blank ?? (entry.words ?? 0) === 0;
    if (isEmpty) empty.push(note);
    else if (!connected && !inDailyFolder(entry.rel, dailyFolder)) orphans.push(note);
    if ((entry.size ?? 0) > oversizedBytes) oversized.push(note);

    const stem = stemOf(entry.rel);
    register(stem, note);
    const title = (entry.title ?? "").trim();
    if (title && title.toLowerCase() !== stem.toLowerCase()) register(title, note);
  }

  const duplicates: DuplicateName[] = [];
  const seenSets = new Set<string>();
  for (const { label, rels } of names.values()) {
    if (rels.length < 2) continue;
    const notes = [...rels].sort((a, b) => localeCompare(a.rel, b.rel));
    const set = notes.map((n) => n.rel).join("\u0000");
    if (seenSets.has(set)) continue;
    seenSets.add(set);
    duplicates.push({ title: label, notes });
  }
  duplicates.sort((a, b) => b.notes.length - a.notes.length || localeCompare(a.title, b.title));

  const brokenList = [...broken.values()].sort((a, b) => b.from.length - a.from.length || base.compare(a.target, b.target));
  orphans.sort(byTitle);
  empty.sort(byTitle);
  oversized.sort(byTitle);
  return {
    notes: entries.length,
    broken: brokenList,
    duplicates,
    orphans,
    empty,
    oversized,
    issueCount: brokenList.length + duplicates.length + orphans.length + empty.length + oversized.length,
  };
}

/** Where and under which name the note a missing wiki link asks for is created. */
export function missingNotePlace(item: Pick<BrokenLink, "target" | "from">): { parentRel: string; name: string } {
  const first = item.from[0]?.rel ?? "";
  const at = first.lastIndexOf("/");
  return { parentRel: at < 0 ? "" : first.slice(0, at), name: sanitiseNoteName(item.target) };
}
