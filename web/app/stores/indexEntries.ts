import type { IndexEntry, IndexLink } from "../core/records";
import type { z } from "../core/zod";

// The index store's reading of the entries of an `index_delta` reply. A large vault's first
// reply is most of what the page ever parses, and what is made while reading it stays in the
// page's memory long after it is garbage; so an entry is checked where it lies, with nothing
// made for the check, and kept as one record of fixed shape that reuses the parsed lists. The
// headings are left out: no view reads them from the store.

type Link = z.infer<typeof IndexLink>;

/** The entry as the store keeps it. */
export type StoredEntry = IndexEntry;

const isText = (value: unknown): value is string => typeof value === "string";
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const isFlag = (value: unknown): value is boolean => typeof value === "boolean";
const isMaybe = (value: unknown, check: (value: unknown) => boolean) => value == null || check(value);

function isTexts(value: unknown): value is string[] {
  if (!Array.isArray(value)) return false;
  for (const item of value) if (typeof item !== "string") return false;
  return true;
}

function isLinks(value: unknown): value is Link[] {
  if (!Array.isArray(value)) return false;
  for (const link of value as { target?: unknown; kind?: unknown }[]) {
    if (!link || typeof link !== "object" || typeof link.target !== "string") return false;
    if (link.kind !== "wiki" && link.kind !== "md") return false;
  }
  return true;
}

type Raw = { [key in keyof IndexEntry]?: unknown };

function isEntry(item: Raw): boolean {
  return (
    isText(item.rel) &&
    isText(item.title) &&
    isMaybe(item.icon, isText) &&
    isMaybe(item.headerImage, isText) &&
    isMaybe(item.coverY, isNumber) &&
    isMaybe(item.coverGrayscale, isFlag) &&
    isMaybe(item.category, isText) &&
    isTexts(item.tags) &&
    (item.aliases === undefined || isTexts(item.aliases)) &&
    isLinks(item.links) &&
    isNumber(item.tasksDone) &&
    isNumber(item.tasksTotal) &&
    isMaybe(item.tasksHidden, isFlag) &&
    isNumber(item.words) &&
    (item.blank === undefined || isFlag(item.blank)) &&
    isNumber(item.updatedMs) &&
    isNumber(item.size)
  );
}

// Shared by every entry without aliases; frozen, so no caller can fill it for all of them.
const noAliases = Object.freeze([]) as unknown as string[];

/**
 * The stored form of one parsed entry, or null when it does not have the entry's shape. Absent
 * aliases read as none and an absent `blank` as false; the parsed lists are kept, not copied.
 */
export function readEntry(parsed: unknown): StoredEntry | null {
  if (!parsed || typeof parsed !== "object") return null;
  const item = parsed as Raw;
  if (!isEntry(item)) return null;
  // One literal with every field, so that all entries share one layout.
  return {
    rel: item.rel as string,
    title: item.title as string,
    icon: item.icon as string | null | undefined,
    headerImage: item.headerImage as string | null | undefined,
    coverY: item.coverY as number | null | undefined,
    coverGrayscale: item.coverGrayscale as boolean | null | undefined,
    category: item.category as string | null | undefined,
    tags: item.tags as string[],
    aliases: (item.aliases as string[] | undefined) ?? noAliases,
    links: item.links as Link[],
    tasksDone: item.tasksDone as number,
    tasksTotal: item.tasksTotal as number,
    tasksHidden: item.tasksHidden as boolean | null | undefined,
    words: item.words as number,
    blank: (item.blank as boolean | undefined) ?? false,
    updatedMs: item.updatedMs as number,
    size: item.size as number,
  };
}
