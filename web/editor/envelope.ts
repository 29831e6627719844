// A note file and the editor's text differ in the byte-order mark and the line endings: both
// are set aside when a note is read and put back when it is written.

export type LineEnding = "\n" | "\r\n";

export function normalizeLineEndings(text: string): string {
  // The editor hands over its text after every pause in the typing: most have no CR to replace.
  return text.includes("\r") ? text.replace(/\r\n?/g, "\n") : text;
}

export function detectLineEnding(raw: string): LineEnding {
  return raw.includes("\r\n") ? "\r\n" : "\n";
}

export function restoreEnvelope(text: string, bom: boolean, eol: LineEnding): string {
  const withEol = eol === "\r\n" ? text.replace(/\n/g, "\r\n") : text;
  return bom ? "\uFEFF" + withEol : withEol;
}
