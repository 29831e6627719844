import type { AnyExtension } from "@tiptap/core";
import { markdownToDocument, type ParsedNote } from "./markdownToDocument";

// A long note is parsed and drawn a piece at a time so that the page answers input while it
// loads. A piece ends on an empty line before a heading at the start of a line, which closes
// every block before it; notes where something reaches across such a line (a reference
// definition, display math, an HTML block, front matter or a fence left open) load whole.

/**
 * Whether a long note that can be cut loads piece by piece. Loaded so, a note takes longer to be
 * whole than in one go, but the page answers input all along instead of freezing for seconds.
 */
export const piecewiseLoad = { on: true };

/** About how many characters each piece holds at least. */
export const kPieceChars = 4 * 1024;

const kHeadingLine = /^#{1,6}(?:[ \t]|$)/;
const kFence = /^ {0,3}(`{3,}|~{3,})/;
// Reference definitions apply to the whole note, and HTML blocks and display math may hold
// empty lines, so their notes are never cut.
const kUncuttable = /^ {0,3}(?:\[[^\]\n]*\]:|<)|\$\$/m;

/** Whether the line from `at` to `end` is a heading's; only a line that starts with `#` is cut out to be looked at. */
const isHeadingAt = (text: string, at: number, end: number) =>
  text.charCodeAt(at) === 35 && kHeadingLine.test(text.slice(at, end));

/** Whether the line from `at` to `end` holds nothing but white space, as trim() sees it. */
function isBlankLine(text: string, at: number, end: number): boolean {
  for (let i = at; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c === 32 || (c >= 9 && c <= 13)) continue;
    return c < 0x80 ? false : text.slice(at, end).trim() === "";
  }
  return true;
}

/**
 * The text cut into pieces of at least `minChars` characters that parse, one after another, to
 * the blocks of the whole; the front matter stays in the first. Null when the text cannot be cut.
 */
export function loadPieces(text: string, minChars = kPieceChars): string[] | null {
  if (kUncuttable.test(text)) return null;
  let at = 0;
  // The front matter as the reader finds it; nothing inside it is a place to cut.
  const front = /^---[ \t]*\n[\s\S]*?\n(?:---|\.\.\.)[ \t]*(?:\n|$)/.exec(text);
  if (front) at = front[0].length;
  else if (text.startsWith("---")) return null;
  const pieces: string[] = [];
  let start = 0;
  let fence: string | null = null;
  let blank = false;
  // Whether the piece so far holds a block: a piece of front matter alone would parse to one.
  let filled = false;
  while (at < text.length) {
    let end = text.indexOf("\n", at);
    if (end < 0) end = text.length;
    // Only a line whose first mark after at most three spaces is a backtick or a tilde can open
    // or close a fence: the others are not cut out of the text to be looked at.
    let lead = at;
    while (lead < end && lead - at < 3 && text.charCodeAt(lead) === 32) lead++;
    const mark = text.charCodeAt(lead);
    const line = mark === 96 || mark === 126 ? text.slice(at, end) : null;
    const opened = line === null ? null : kFence.exec(line);
    if (fence !== null) {
      const closes = opened && opened[1][0] === fence[0] && opened[1].length >= fence.length;
      if (closes && line!.trim() === opened[1]) fence = null;
    } else if (opened) {
      fence = opened[1];
    } else if (blank && filled && at - start >= minChars && isHeadingAt(text, at, end)) {
      pieces.push(text.slice(start, at));
      start = at;
    }
    blank = fence === null && isBlankLine(text, at, end);
    filled ||= !blank;
    at = end + 1;
  }
  if (fence !== null) return null;
  pieces.push(text.slice(start));
  return pieces.length > 1 ? pieces : null;
}

/** The parse of the note whose pieces these are, put together; null where a piece has no source map. */
export function joinParsed(parts: ParsedNote[]): ParsedNote | null {
  if (parts.some((p, i) => p.source === null || (i > 0 && p.source.lead !== ""))) return null;
  const [first] = parts;
  return {
    data: first.data,
    frontmatterBlock: first.frontmatterBlock,
    body: parts.map((p) => p.body).join(""),
    doc: { type: "doc", content: parts.flatMap((p) => p.doc.content ?? []) },
    source: { lead: first.source!.lead, blocks: parts.flatMap((p) => p.source!.blocks) },
  };
}

/** Parses a note piece by piece; for tests and tools that want the whole at once. */
export function parseInPieces(text: string, extensions: AnyExtension[], minChars = kPieceChars): ParsedNote | null {
  const pieces = loadPieces(text, minChars);
  if (!pieces) return null;
  return joinParsed(pieces.map((p) => markdownToDocument(p, extensions)));
}
