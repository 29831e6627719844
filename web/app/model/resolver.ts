import type { IndexEntry } from "../core/records";

// Which note a link means. Built from the index entries; answers are memoised for the life of
// the resolver, which is rebuilt whenever titles, aliases or links change. A vault of ten
// thousand notes makes about a hundred thousand links, so the tables keep compact forms: a name
// one note holds is kept as that note's path alone, a wiki answer that does not depend on the
// linking note's folder is kept once for the whole vault, and the backlinks are kept as lists of
// the linking notes.

export type LinkKind = "wiki" | "md";
export type LinkNote = Pick<IndexEntry, "rel" | "title" | "aliases" | "links">;

export interface Backlink {
  rel: string;
  title: string;
  count: number;
}

export interface LinkResolver {
  resolve(target: string, fromRel?: string | null, kind?: LinkKind): string | null;
  backlinks(rel: string): Backlink[];
}

const keyMemoLimit = 50_000;
const keyMemo = new Map<string, string>();

function linkKeyOf(text: string): string {
  let key = text.trim().replace(/\\/g, "/");
  if (key.startsWith("./")) key = key.slice(2);
  else if (key.startsWith("/")) key = key.slice(1);
  key = key.replace(/\.md$/i, "");
  // eslint-disable-next-line no-control-regex
  return /^[\x00-\x7f]*$/.test(key) ? key.toLowerCase() : key.normalize("NFC").toLowerCase();
}

export function normaliseLinkKey(text: string): string {
  const memo = keyMemo.get(text);
  if (memo !== undefined) return memo;
  const key = linkKeyOf(text);
  if (keyMemo.size < keyMemoLimit) keyMemo.set(text, key);
  return key;
}

function folderOf(rel: string | null | undefined): string {
  if (!rel) return "";
  const at = rel.lastIndexOf("/");
  return at < 0 ? "" : rel.slice(0, at);
}

export function resolveRelativePath(fromRel: string | null | undefined, path: string): string {
  let decoded = path;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    // A malformed escape keeps the path as written.
  }
  const segments = folderOf(fromRel) ? folderOf(fromRel).split("/") : [];
  for (const part of decoded.replace(/\\/g, "/").split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") segments.pop();
    else segments.push(part);
  }
  return segments.join("/");
}

export function sanitiseNoteName(text: string): string {
  const name = text
    .trim()
    .replace(/[\\/:*?"<>|#^[\]]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  return name || "Untitled";
}

export function isLinkableTarget(text: string): boolean {
  return text.trim() !== "" && !/[[\]|#^]/.test(text);
}

const collator = new Intl.Collator(undefined);
export const localeCompare = (a: string, b: string) => collator.compare(a, b);

// A name most often belongs to one note: its path stands alone, and a list only when notes share it.
type Candidates = string | string[];

function push(map: Map<string, Candidates>, key: string, rel: string): void {
  const held = map.get(key);
  if (held === undefined) map.set(key, rel);
  else if (typeof held === "string") map.set(key, [held, rel]);
  else held.push(rel);
}

export function buildLinkResolver(notes: readonly LinkNote[]): LinkResolver {
  const exact = new Map<string, string>();
  const titles = new Map<string, string>();
  const stems = new Map<string, Candidates>();
  const byTitle = new Map<string, Candidates>();
  const byAlias = new Map<string, Candidates>();
  const suffixes = new Map<string, Candidates>();
  // Wiki answers that hold from every folder, then the rest by folder (md links are relative).
  const anywhere = new Map<string, string | null>();
  const byFolder = new Map<string, Map<string, string | null>>();
  const mdByFolder = new Map<string, Map<string, string | null>>();

  for (const note of notes) {
    const key = normaliseLinkKey(note.rel);
    exact.set(key, note.rel);
    titles.set(note.rel, note.title);
    const segments = key.split("/");
    push(stems, segments[segments.length - 1], note.rel);
    const title = note.title?.trim().toLowerCase();
    if (title) push(byTitle, title, note.rel);
    for (const alias of note.aliases ?? []) {
      const a = alias.trim().toLowerCase();
      if (a) push(byAlias, a, note.rel);
    }
    for (let start = 0; start <= segments.length - 2; start++) push(suffixes, segments.slice(start).join("/"), note.rel);
  }

  // Set by `best` when it had to choose by the linking note's folder.
  let choseByFolder = false;

  function best(candidates: Candidates | undefined, fromRel: string | null | undefined): string | null {
    if (candidates === undefined) return null;
    if (typeof candidates === "string") return candidates;
    if (candidates.length === 0) return null;
    if (candidates.length === 1) return candidates[0];
    choseByFolder = true;
    const folder = folderOf(fromRel);
    return [...candidates].sort((a, b) => {
      const sameA = folderOf(a) === folder ? 0 : 1;
      const sameB = folderOf(b) === folder ? 0 : 1;
      if (sameA !== sameB) return sameA - sameB;
      const depth = a.split("/").length - b.split("/").length;
      return depth !== 0 ? depth : localeCompare(a, b);
    })[0];
  }

  function memoOf(table: Map<string, Map<string, string | null>>, folder: string): Map<string, string | null> {
    let memo = table.get(folder);
    if (!memo) table.set(folder, (memo = new Map()));
    return memo;
  }

  function resolveWiki(trimmed: string, fromRel: string | null, folder: string): string | null {
    const known = anywhere.get(trimmed);
    if (known !== undefined) return known;
    const folderMemo = byFolder.get(folder);
    const inFolder = folderMemo?.get(trimmed);
    if (inFolder !== undefined) return inFolder;
    choseByFolder = false;
    const key = normaliseLinkKey(trimmed);
    let found = exact.get(key) ?? null;
    if (!found && trimmed.includes("/")) found = best(suffixes.get(key), fromRel);
    if (!found && !trimmed.includes("/")) found = bestByName(trimmed, key, fromRel);
    if (choseByFolder) memoOf(byFolder, folder).set(trimmed, found);
    else anywhere.set(trimmed, found);
    return found;
  }

  function bestByName(trimmed: string, key: string, fromRel: string | null): string | null {
    const lower = trimmed.toLowerCase();
    let found = best(stems.get(key), fromRel) ?? best(byTitle.get(lower), fromRel) ?? best(byAlias.get(lower), fromRel);
    const sanitised = sanitiseNoteName(trimmed);
    if (!found && sanitised.toLowerCase() !== lower) found = best(stems.get(normaliseLinkKey(sanitised)), fromRel);
    return found;
  }

  function resolve(target: string, fromRel: string | null = null, kind: LinkKind = "wiki"): string | null {
    const trimmed = target.trim();
    if (!trimmed) return null;
    const folder = folderOf(fromRel);
    if (kind !== "md") return resolveWiki(trimmed, fromRel, folder);
    const memo = memoOf(mdByFolder, folder);
    const known = memo.get(trimmed);
    if (known !== undefined) return known;
    // The path relative to the linking note is new for each folder: its key is not memoised.
    let found = exact.get(linkKeyOf(resolveRelativePath(fromRel, trimmed))) ?? null;
    const key = normaliseLinkKey(trimmed);
    found ??= exact.get(key) ?? null;
    if (!found && trimmed.includes("/")) found = best(suffixes.get(key), fromRel);
    if (!found && !trimmed.includes("/")) found = bestByName(trimmed, key, fromRel);
    memo.set(trimmed, found);
    return found;
  }

  // Each target's linking notes, a note once per link it makes.
  const backlinkTable = new Map<string, string[]>();
  for (const note of notes) {
    for (const link of note.links ?? []) {
      const target = resolve(link.target, note.rel, link.kind);
      if (!target || target === note.rel) continue;
      const from = backlinkTable.get(target);
      if (from) from.push(note.rel);
      else backlinkTable.set(target, [note.rel]);
    }
  }

  return {
    resolve,
    backlinks(rel) {
      const from = backlinkTable.get(rel);
      if (!from) return [];
      const counts = new Map<string, number>();
      for (const source of from) counts.set(source, (counts.get(source) ?? 0) + 1);
      return [...counts]
        .map(([source, count]) => ({ rel: source, title: titles.get(source) || source, count }))
        .sort((a, b) => localeCompare(a.title, b.title));
    },
  };
}

/** The text a wiki link to `rel` should carry when written from `fromRel`. */
export function linkTextFor(rel: string, resolver: LinkResolver, fromRel: string | null): string {
  const stem = (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");
  if (isLinkableTarget(stem) && resolver.resolve(stem, fromRel, "wiki") === rel) return stem;
  const path = rel.replace(/\.md$/i, "");
  if (isLinkableTarget(path)) return path;
  return sanitiseNoteName(stem);
}
