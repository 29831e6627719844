import { editorHost, type IndexNoteRef, type TagCountInfo } from "../host";
import { fuzzyScore } from "./fuzzyScore";
import { menuText } from "./strings";

// The item lists of the two suggestion menus: notes for "[[" and tags for "#".

export interface WikiSuggestItem {
  kind: "note" | "create";
  label: string;
  detail: string;
  target: string;
  heading: string;
  alias: string;
}

export interface TagSuggestItem {
  tag: string;
  isNew: boolean;
  label: string;
  detail: string;
}

export interface WikiQuery {
  target: string;
  heading: string;
  alias: string;
}

/** "name#heading|alias" as typed after "[[". */
export function parseWikiQuery(query: string): WikiQuery {
  const bar = query.indexOf("|");
  const alias = bar >= 0 ? query.slice(bar + 1).trim() : "";
  const beforeBar = bar >= 0 ? query.slice(0, bar) : query;
  const hash = beforeBar.indexOf("#");
  const heading = hash >= 0 ? beforeBar.slice(hash + 1).trim() : "";
  const target = (hash >= 0 ? beforeBar.slice(0, hash) : beforeBar).trim();
  return { target, heading, alias };
}

const noteStem = (rel: string) => (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");
const folderOf = (rel: string) => (rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");

export function wikiSuggestItems(
  query: string,
  limit = 8,
  notes: readonly IndexNoteRef[] = editorHost().indexNotes(),
): WikiSuggestItem[] {
  const { target: q, heading, alias } = parseWikiQuery(query);
  const stemCounts = new Map<string, number>();
  for (const note of notes) {
    const key = noteStem(note.rel).toLowerCase();
    stemCounts.set(key, (stemCounts.get(key) ?? 0) + 1);
  }
  const scored: { note: IndexNoteRef; stem: string; score: number }[] = [];
  for (const note of notes) {
    const stem = noteStem(note.rel);
    const searched = note.title && note.title !== stem ? `${stem} ${note.title} ${note.rel}` : `${stem} ${note.rel}`;
    const result = fuzzyScore(q, searched);
    if (result.matches) scored.push({ note, stem, score: result.score });
  }
  scored.sort((a, b) => b.score - a.score || a.stem.localeCompare(b.stem));
  const items: WikiSuggestItem[] = scored.slice(0, limit).map(({ note, stem }) => ({
    kind: "note",
    label: stem,
    detail: folderOf(note.rel),
    target: (stemCounts.get(stem.toLowerCase()) ?? 0) > 1 ? note.rel.replace(/\.md$/i, "") : stem,
    heading,
    alias,
  }));
  const lower = q.toLowerCase();
  if (q && !notes.some((note) => noteStem(note.rel).toLowerCase() === lower)) {
    const name = editorHost().sanitizeNoteName(q);
    items.push({ kind: "create", label: name, detail: menuText("wikiCreateDetail"), target: name, heading, alias });
  }
  return items;
}

const kTagQuery = /^[\p{L}\p{N}_-]+(?:\/[\p{L}\p{N}_-]*)*$/u;

export function tagSuggestItems(
  query: string,
  limit = 8,
  tags: readonly TagCountInfo[] = editorHost().indexTags(),
): TagSuggestItem[] {
  const q = query.trim().toLowerCase();
  if (!q || !kTagQuery.test(q)) return [];
  const starts = (tag: string) => tag.toLowerCase().startsWith(q);
  const items: TagSuggestItem[] = tags
    .filter((t) => t.tag.toLowerCase().includes(q))
    .sort((a, b) => Number(starts(b.tag)) - Number(starts(a.tag)) || b.count - a.count)
    .slice(0, limit)
    .map((t) => ({ tag: t.tag, isNew: false, label: t.tag, detail: menuText("tagNotes", { count: t.count }) }));
  if (!tags.some((t) => t.tag.toLowerCase() === q)) items.push({ tag: q, isNew: true, label: q, detail: menuText("tagNew") });
  return items;
}
