import type { IndexEntry } from "../core/records";

// Which note a link means. Built from the index entries; answers are memoised for the life of
// the resolver, which is rebuilt whenever titles, aliases or links change.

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

export function normaliseLinkKey(text: string): string {
  const memo = keyMemo.get(text);
  if (memo !== undefined) return memo;
  let key = text.trim().replace(/\\/g, "/");
  if (key.startsWith("./")) key = key.slice(2);
  else if (key.startsWith("/")) key = key.slice(1);
  key = key.replace(/\.md$/i, "");
  // eslint-disable-next-line no-control-regex
  key = /^[\x00-\x7f]*$/.test(key) ? key.toLowerCase() : key.normalize("NFC").toLowerCase();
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

function push(map: Map<string, string[]>, key: string, rel: string): void {
  const list = map.get(key);
  if (list) list.push(rel);
  else map.set(key, [rel]);
}

export function buildLinkResolver(notes: readonly LinkNote[]): LinkResolver {
  const exact = new Map<string, string>();
  const titles = new Map<string, string>();
  const stems = new Map<string, string[]>();
  const byTitle = new Map<string, string[]>();
  const byAlias = new Map<string, string[]>();
  const suffixes = new Map<string, string[]>();
  const memo = new Map<string, string | null>();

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

  function best(candidates: string[] | undefined, fromRel: string | null | undefined): string | null {
    if (!candidates || candidates.length === 0) return null;
    if (candidates.length === 1) return candidates[0];
    const folder = folderOf(fromRel);
    return [...candidates].sort((a, b) => {
      const sameA = folderOf(a) === folder ? 0 : 1;
      const sameB = folderOf(b) === folder ? 0 : 1;
      if (sameA !== sameB) return sameA - sameB;
      const depth = a.split("/").length - b.split("/").length;
      return depth !== 0 ? depth : localeCompare(a, b);
    })[0];
  }

  function resolve(target: string, fromRel: string | null = null, kind: LinkKind = "wiki"): string | null {
    const trimmed = target.trim();
    if (!trimmed) return null;
    const memoKey = `${kind}\u0000${folderOf(fromRel)}\u0000${trimmed}`;
    if (memo.has(memoKey)) return memo.get(memoKey) ?? null;
    let found: string | null = null;
    if (kind === "md") found = exact.get(normaliseLinkKey(resolveRelativePath(fromRel, trimmed))) ?? null;
    const key = normaliseLinkKey(trimmed);
    found ??= exact.get(key) ?? null;
    if (!found && trimmed.includes("/")) found = best(suffixes.get(key), fromRel);
    if (!found && !trimmed.includes("/")) {
      const lower = trimmed.toLowerCase();
      found = best(stems.get(key), fromRel) ?? best(byTitle.get(lower), fromRel) ?? best(byAlias.get(lower), fromRel);
      const sanitised = sanitiseNoteName(trimmed);
      if (!found && sanitised.toLowerCase() !== trimmed.toLowerCase()) {
        found = best(stems.get(normaliseLinkKey(sanitised)), fromRel);
      }
    }
    memo.set(memoKey, found);
    return found;
  }

  const backlinkTable = new Map<string, Map<string, number>>();
  for (const note of notes) {
    for (const link of note.links ?? []) {
      const target = resolve(link.target, note.rel, link.kind);
      if (!target || target === note.rel) continue;
      const from = backlinkTable.get(target) ?? new Map<string, number>();
      from.set(note.rel, (from.get(note.rel) ?? 0) + 1);
      backlinkTable.set(target, from);
    }
  }

  return {
    resolve,
    backlinks(rel) {
      const from = backlinkTable.get(rel);
      if (!from) return [];
      return [...from]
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
