import type { Token } from "./markdownLexer";

export interface SourceBlock {
  raw: string;
  key: string;
}

/**
 * A block's source whose key, the JSON text of the block read from it, is written when first
 * asked for: the editor keys the blocks anew by its own nodes as it loads them, and the keys are
 * compared only once the note is written back, so none is written while a note opens.
 */
class ReadBlock implements SourceBlock {
  #key: string | undefined = undefined;
  #keyOf: (() => string) | undefined;
  constructor(
    public raw: string,
    keyOf: () => string,
  ) {
    this.#keyOf = keyOf;
  }
  get key(): string {
    if (this.#key === undefined) {
      this.#key = this.#keyOf!();
      this.#keyOf = undefined;
    }
    return this.#key;
  }
  set key(key: string) {
    this.#key = key;
    this.#keyOf = undefined;
  }
  keyBy(keyOf: () => string): void {
    this.#key = undefined;
    this.#keyOf = keyOf;
  }
}

/** The source `raw` of the block read as `json`, keyed by the JSON text of it. */
export function readBlock(raw: string, json: unknown): SourceBlock {
  return new ReadBlock(raw, () => JSON.stringify(json));
}

/** Keys `block` by what `keyOf` answers, asked when the key is first read. */
export function keyBlockBy(block: SourceBlock, keyOf: () => string): void {
  if (block instanceof ReadBlock) block.keyBy(keyOf);
  else block.key = keyOf();
}

export interface SourceMap {
  lead: string;
  blocks: SourceBlock[];
}

export interface SourceSpan {
  token: Token;
  raw: string;
}

function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  return starts;
}

/** Maps offsets of the re-indented text back to the body, whose lines may hold fewer spaces. */
function offsetMapper(lexed: string, body: string): ((offset: number) => number) | null {
  if (lexed === body) return (o) => o;
  const a = lineStarts(lexed);
  const b = lineStarts(body);
  if (a.length !== b.length) return null;
  return (offset) => {
    let lo = 0;
    let hi = a.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (a[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    const lexedLen = (lo + 1 < a.length ? a[lo + 1] - 1 : lexed.length) - a[lo];
    const bodyLen = (lo + 1 < b.length ? b[lo + 1] - 1 : body.length) - b[lo];
    const added = lexedLen - bodyLen;
    const col = offset - a[lo];
    // The line break itself (one past the line's last column) maps to the body's line break.
    if (col > lexedLen) return b[lo] + bodyLen + 1;
    return b[lo] + Math.min(Math.max(col - added, 0), bodyLen);
  };
}

/** Pairs every top-level token with the exact characters of the body it came from. */
export function buildSourceMap(tokens: Token[], lexed: string, body: string): { lead: string; spans: SourceSpan[] } | null {
  const map = offsetMapper(lexed, body);
  if (!map) return null;
  const slice = (from: number, to: number) => body.slice(map(from), map(to));
  const spans: SourceSpan[] = [];
  let lead = "";
  const appendPrev = (text: string) => {
    if (spans.length) spans[spans.length - 1].raw += text;
    else lead += text;
  };
  const gap = (from: number, to: number) => {
    if (from >= to) return;
    const text = lexed.slice(from, to);
    if (!/\S/.test(text)) {
      appendPrev(slice(from, to));
      return;
    }
    const ws = /^\s*/.exec(text)![0];
    const cut = from + ws.lastIndexOf("\n") + 1;
    appendPrev(slice(from, cut));
    // marked consumes link reference definitions without leaving a token; they land here.
    spans.push({ token: { type: "def", raw: lexed.slice(cut, to) } as Token, raw: slice(cut, to) });
  };
  let pos = 0;
  for (const token of tokens) {
    const at = token.raw ? lexed.indexOf(token.raw, pos) : pos;
    if (at < 0) return null;
    gap(pos, at);
    const end = at + token.raw.length;
    if (token.type === "space") appendPrev(slice(at, end));
    else spans.push({ token, raw: slice(at, end) });
    pos = end;
  }
  gap(pos, lexed.length);
  if (lead + spans.map((s) => s.raw).join("") !== body) return null;
  return { lead, spans };
}
