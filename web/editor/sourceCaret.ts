import type { Node as PmNode } from "@tiptap/pm/model";
import { Selection } from "@tiptap/pm/state";
import { markdownToDocument } from "./markdownToDocument";
import { editorExtensions } from "./schema/extensions";
import type { SourceMap } from "./sourceMap";

// The caret carried between the rich editor and the Markdown source of the same note: a position
// of the editor's document and an offset of the note's text that stand at the same place.
//
// Within a top-level block the characters the editor shows are found one after another in the
// block's Markdown, which holds them and its own marks around them ("# ", "**", "[[", list
// markers); a caret after the n-th shown character stands after that character's place in the
// source. Blocks are paired by the source map when it has one block per top-level node, and the
// whole note is matched as one block when it has not.

export interface ParsedSource {
  frontmatterBlock: string;
  source: SourceMap | null;
}

// Past this many characters the note is matched as one block rather than read again for its blocks.
const kReadLimit = 200_000;

/** The blocks of the note's text, to pair with the document made from it. */
export function readForCaret(text: string, frontmatterBlock: string): ParsedSource {
  if (text.length > kReadLimit) return { frontmatterBlock, source: null };
  const parsed = markdownToDocument(text, editorExtensions);
  return { frontmatterBlock: parsed.frontmatterBlock, source: parsed.source };
}

// How far past the last character found the next one may lie (a link's address, say, lies between).
const kReach = 256;

/** What a leaf shows as its part of the text, written as in the Markdown it came from. */
function leafSource(node: PmNode): string {
  const a = node.attrs as Record<string, unknown>;
  switch (node.type.name) {
    case "hardBreak":
      return "\n";
    case "wikiLink":
      return `[[${String(a.target ?? "")}${a.heading ? `#${String(a.heading)}` : ""}${a.alias ? `|${String(a.alias)}` : ""}]]`;
    case "mathInline":
      return `$${String(a.latex ?? "")}$`;
    case "entity":
      return String(a.source ?? "");
    default:
      return "";
  }
}

// Blocks are kept apart by a character no Markdown holds, so that it is never looked for: the
// line breaks and table pipes between blocks differ from one kind of block to another.
const kBetweenBlocks = "\uFFFC";
const shownText = (node: PmNode, from: number, to: number) => node.textBetween(from, to, kBetweenBlocks, leafSource);

/**
 * For each code unit of the shown text, where it starts and ends in `source`. A character not
 * found within reach is not looked for further: it starts and ends after the last one found.
 */
function matchPlaces(shown: string, source: string): { start: number; end: number }[] {
  const places: { start: number; end: number }[] = [];
  let from = 0;
  for (const ch of shown) {
    const at = source.indexOf(ch, from);
    const found = at >= 0 && at - from <= kReach;
    for (let i = 0; i < ch.length; i++) places.push(found ? { start: at + i, end: at + i + 1 } : { start: from, end: from });
    if (found) from = at + ch.length;
  }
  return places;
}

interface Span {
  /** The node's place in the document (start, end); the whole document for a single span. */
  from: number;
  to: number;
  /** Its Markdown's place in the note's text. */
  start: number;
  end: number;
}

/** The document's top-level blocks paired with their Markdown, or the whole body as one. */
function spans(doc: PmNode, text: string, parsed: ParsedSource): Span[] {
  const bodyStart = parsed.frontmatterBlock.length;
  const map = parsed.source;
  if (map && map.blocks.length === doc.childCount && map.lead.length + map.blocks.reduce((n, b) => n + b.raw.length, 0) === text.length - bodyStart) {
    const out: Span[] = [];
    let start = bodyStart + map.lead.length;
    doc.forEach((node, offset, i) => {
      const end = start + map.blocks[i].raw.length;
      out.push({ from: offset, to: offset + node.nodeSize, start, end });
      start = end;
    });
    return out;
  }
  return [{ from: 0, to: doc.content.size, start: bodyStart, end: text.length }];
}

/** The offset of the note's text standing where the editor's position `pos` stands. */
export function sourceOffsetAt(doc: PmNode, pos: number, text: string, parsed: ParsedSource): number {
  const all = spans(doc, text, parsed);
  const span = all.find((s) => pos < s.to) ?? all[all.length - 1];
  if (!span) return parsed.frontmatterBlock.length;
  const at = Math.max(span.from, Math.min(pos, span.to));
  const source = text.slice(span.start, span.end);
  const shown = shownText(doc, span.from, span.to);
  const before = shownText(doc, span.from, at).length;
  const places = matchPlaces(shown, source);
  if (places.length === 0) return span.start + leadingMarks(source);
  const prev = places[Math.min(before, places.length) - 1];
  // After something not found in the source (the start of a block, a leaf): before what follows.
  const next = before === 0 || prev.end === prev.start ? places.slice(before).find((p) => p.end > p.start) : undefined;
  const local = next ? next.start : (prev?.end ?? places[0].start);
  return span.start + Math.min(local, source.length);
}

/** The editor's position standing where the offset `offset` of the note's text stands. */
export function docPosAt(doc: PmNode, offset: number, text: string, parsed: ParsedSource): number {
  const all = spans(doc, text, parsed);
  if (all.length === 0) return 0;
  const span = all.find((s) => offset < s.end) ?? all[all.length - 1];
  const source = text.slice(span.start, span.end);
  const local = Math.max(0, Math.min(offset - span.start, source.length));
  const shown = shownText(doc, span.from, span.to);
  const places = matchPlaces(shown, source);
  // The shown characters up to the last one found before the offset; what was not found goes
  // with the character after it.
  let count = 0;
  for (let i = 0; i < places.length; i++) {
    const p = places[i];
    if (p.end === p.start) continue;
    if (p.end > local) break;
    count = i + 1;
  }
  // Right before the next character found: past the block breaks and leaves that come before it.
  let next = count;
  while (next < places.length && places[next].end === places[next].start) next++;
  if (next > count && next < places.length && places[next].start <= local) count = next;
  const pos = posAfterShown(doc, span.from, span.to, count);
  const $pos = doc.resolve(pos);
  if ($pos.parent.inlineContent) return pos;
  // Before a block: the first place inside it that takes text, else the last one before it.
  return (Selection.findFrom($pos, 1, true) ?? Selection.findFrom($pos, -1, true))?.head ?? pos;
}

/** The first position in [from, to] after which `count` shown characters of the span lie. */
function posAfterShown(doc: PmNode, from: number, to: number, count: number): number {
  let lo = from;
  let hi = to;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (shownText(doc, from, mid).length >= count) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The length of the marks a block's Markdown begins with (heading, list, quote markers). */
function leadingMarks(source: string): number {
  return /^(?:[ \t]*(?:#{1,6}[ \t]+|[-+*][ \t]+(?:\[[ xX]\][ \t]+)?|\d+[.)][ \t]+|>[ \t]?))*/.exec(source)?.[0].length ?? 0;
}
