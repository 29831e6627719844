// How note text is held and written back: the store keeps LF text without byte-order mark; a
// write restores the note's own line endings and mark so the file changes only where edited.

export type LineEnding = "\n" | "\r\n";

export function normaliseEol(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

/** "\r\n" when the text as read has at least one CR LF pair. */
export function detectEol(text: string): LineEnding {
  return text.includes("\r\n") ? "\r\n" : "\n";
}

export function restoreEnvelope(text: string, eol: LineEnding, bom: boolean): string {
  const body = eol === "\r\n" ? text.replace(/\n/g, "\r\n") : text;
  return bom ? `\uFEFF${body}` : body;
}

/** The file name of a path without ".md" (any case). */
export function noteName(rel: string): string {
  return (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");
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
