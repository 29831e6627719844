// A note file and the editor's text differ in the byte-order mark and the line endings: both
// are set aside when a note is read and put back when it is written.

export type LineEnding = "\n" | "\r\n";

export function normalizeLineEndings(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

export function detectLineEnding(raw: string): LineEnding {
  return raw.includes("\r\n") ? "\r\n" : "\n";
}

export function restoreEnvelope(text: string, bom: boolean, eol: LineEnding): string {
  const withEol = eol === "\r\n" ? text.replace(/\n/g, "\r\n") : text;
  return bom ? "\uFEFF" + withEol : withEol;
}
