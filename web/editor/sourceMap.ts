import type { Token } from "./markdownLexer";

export interface SourceBlock {
  raw: string;
  key: string;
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
