// Path and word helpers shared by the notes modules and the stores; the note envelope (line
// endings and byte-order mark) is the editor's.

import { dailyDateOf } from "./dates";

/** The file name of a path without ".md" (any case). */
export function noteName(rel: string): string {
  return (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");
}

/**
 * The name a note is shown by: its file name, except that a daily note filed as "YYYY/MM/DD.md"
 * shows its whole date, since "16" alone says nothing (the core titles it the same way).
 */
export function noteLabel(rel: string): string {
  return dailyDateOf(rel) ?? noteName(rel);
}

export function lastSegment(rel: string): string {
  return rel.split("/").pop() ?? rel;
}

export function parentFolder(rel: string): string {
  const at = rel.lastIndexOf("/");
  return at < 0 ? "" : rel.slice(0, at);
}

/** Whether `rel` is `prefix` itself or lies under it. */
export function isUnder(rel: string, prefix: string): boolean {
  return rel === prefix || rel.startsWith(`${prefix}/`);
}

/** `rel` with the moved prefix replaced, or unchanged when it is not affected. */
export function remapUnder(rel: string, from: string, to: string): string {
  return isUnder(rel, from) ? to + rel.slice(from.length) : rel;
}
