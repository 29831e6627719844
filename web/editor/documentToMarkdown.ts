import type { JSONContent } from "@tiptap/core";
import { kMathInline } from "./markdownLexer";
import { markdownToDocument, withoutTrailingLineEnds } from "./markdownToDocument";
import { schemaExtensions } from "./schema/extensions";
import type { SourceMap } from "./sourceMap";

export interface SerializeOptions {
  source: SourceMap | null;
  frontmatterBlock: string;
  /** The JSON text of a top-level block, where the caller keeps it. */
  blockKey?: (block: JSONContent) => string;
}

type Mark = { type: string; attrs?: Record<string, unknown> };

const isEmptyParagraph = (n: JSONContent) => n.type === "paragraph" && !(n.content?.length);
const attr = <T>(n: JSONContent, name: string, fallback: T): T => ((n.attrs?.[name] ?? fallback) as T);

function longestRun(text: string, ch: string): number {
  let best = 0;
  let run = 0;
  for (const c of text) {
    run = c === ch ? run + 1 : 0;
    best = Math.max(best, run);
  }
  return best;
}

const kAsciiPunct = /[!-/:-@[-`{-~]/;
const kWordChar = /[\p{L}\p{N}]/u;

function mathCouldRead(text: string): boolean {
  for (let i = text.indexOf("$"); i >= 0; i = text.indexOf("$", i + 1)) {
    const rest = text.slice(i);
    if (!rest.startsWith("$$") && kMathInline.test(rest)) return true;
  }
  return false;
}

/**
 * How far new text is escaped. `plain` escapes only what would change the meaning; `strict`
 * escapes every ASCII punctuation character of text; `tags` also writes marks as HTML elements,
 * for text that delimiter runs cannot mark (a bold run that begins with punctuation inside a word).
 */
export type EscapeLevel = "plain" | "strict" | "tags";

interface InlineContext {
  inTable: boolean;
  inLink: boolean;
  level: EscapeLevel;
}

const kPlain: InlineContext = { inTable: false, inLink: false, level: "plain" };

/** Escapes the characters of one text node that would otherwise change its meaning. */
export function escapeText(text: string, context: Partial<InlineContext> = {}): string {
  if (context.level && context.level !== "plain") return text.replace(/[!-/:-@[-`{-~]/g, "\\$&");
  const chars = Array.from(text);
  const bracketsLive = /\][ \t\n]*[([]/.test(text);
  const dollars = mathCouldRead(text);
  let out = "";
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i];
    const prev = i > 0 ? chars[i - 1] : undefined;
    const next = i + 1 < chars.length ? chars[i + 1] : undefined;
    switch (c) {
      case "\\":
        out += next === undefined || kAsciiPunct.test(next) ? "\\\\" : "\\";
        break;
      case "`":
        out += "\\`";
        break;
      case "*":
        out += prev !== undefined && next !== undefined && /\s/.test(prev) && /\s/.test(next) ? "*" : "\\*";
        break;
      case "_":
        out += prev !== undefined && next !== undefined && kWordChar.test(prev) && kWordChar.test(next) ? "_" : "\\_";
        break;
      case "[":
      case "]":
        // Inside link text an unmatched bracket would end the link; "[[" would open a wiki link.
        out += context.inLink || bracketsLive || prev === "!" || next === "^" || (c === "[" && next === "[") ? "\\" + c : c;
        break;
      case "~":
      case "=":
        out += prev === c || next === c ? "\\" + c : c;
        break;
      case "$":
        out += dollars ? "\\$" : "$";
        break;
      case "<":
        out += next !== undefined && /[A-Za-z/!?]/.test(next) ? "\\<" : "<";
        break;
      case "&":
        out += /^&(?:[A-Za-z][A-Za-z0-9]*|#\d+|#[xX][0-9A-Fa-f]+);/.test(chars.slice(i, i + 12).join("")) ? "\\&" : "&";
        break;
      default:
        out += c;
    }
  }
  return out;
}

/**
 * Escapes what would turn a paragraph's line into another block. A line of one or two "-" or
 * "=" counts too: after a hard break it would underline the line before into a heading.
 */
function escapeLineStarts(line: string): string {
  let l = line;
  l = l.replace(/^(\s*)(#{1,6}(?:\s|$))/, "$1\\$2");
  l = l.replace(/^(\s*)([-+*](?:\s|$))/, "$1\\$2");
  l = l.replace(/^(\s*\d{1,9})([.)](?:\s|$))/, "$1\\$2");
  l = l.replace(/^(\s*)>/, "$1\\>");
  l = l.replace(/^(\s*)((?:-{3,}|\*{3,}|_{3,}|={3,})\s*)$/, "$1\\$2");
  l = l.replace(/^(\s*)((?:-{1,2}|={1,2})\s*)$/, "$1\\$2");
  // Backticks of text are escaped already, so a run here opens a code span, never a fence.
  l = l.replace(/^(\s*)(~{3,})/, "$1\\$2");
  return l;
}

/** Doubles each backslash that would otherwise escape the character after it (or the closing delimiter). */
const keepBackslashes = (text: string) => text.replace(/\\(?=[!-/:-@[-`{-~]|$)/g, "\\\\");

function destination(href: string): string {
  const kept = keepBackslashes(href);
  return href === "" || /[\s()<>]/.test(href) ? `<${kept.replace(/[<>]/g, "\\$&")}>` : kept;
}

function titlePart(title: unknown): string {
  return title ? ` "${keepBackslashes(String(title)).replace(/"/g, '\\"')}"` : "";
}

const escAttr = (s: string) => s.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

function codeSpan(text: string): string {
  const fence = "`".repeat(longestRun(text, "`") + 1);
  const pad = /^`|`$/.test(text) || (/^\s|\s$/.test(text) && /\S/.test(text)) ? " " : "";
  return fence + pad + text + pad + fence;
}

function wrap(text: string, open: string, close = open.replace(/^<(\w+).*$/, "</$1>")): string {
  if (!/\S/.test(text)) return text;
  const m = /^(\s*)([\s\S]*?)(\s*)$/.exec(text)!;
  return m[1] + open + m[2] + close + m[3];
}

function plainText(n: JSONContent): string {
  return n.text ?? (n.content ?? []).map(plainText).join("");
}

function textNode(n: JSONContent, context: InlineContext): string {
  const text = n.text ?? "";
  const marks = (n.marks ?? []) as Mark[];
  const link = marks.find((m) => m.type === "link");
  const tags = context.level === "tags";
  const inner = { ...context, inLink: context.inLink || Boolean(link) };
  const hasCode = marks.some((m) => m.type === "code");
  let out = hasCode && !tags ? codeSpan(text) : escapeText(text, inner);
  if (hasCode && tags) out = wrap(out, "<code>");
  for (const m of marks) {
    if (m.type === "bold") out = wrap(out, tags ? "<strong>" : "**");
    else if (m.type === "italic") out = wrap(out, tags ? "<em>" : "*");
    else if (m.type === "strike") out = wrap(out, tags ? "<s>" : "~~");
    else if (m.type === "highlight") {
      const color = String(m.attrs?.color ?? "");
      out = (!color || color === "yellow") && !tags ? wrap(out, "==") : wrap(out, `<mark data-color="${escAttr(color || "yellow")}">`);
    }
  }
  if (!link) return out;
  const href = String(link.attrs?.href ?? "");
  const title = link.attrs?.title;
  if (tags) return `<a href="${escAttr(href)}"${title ? ` title="${escAttr(String(title))}"` : ""}>${out}</a>`;
  const autolink =
    (text === href || `mailto:${text}` === href) &&
    !title &&
    marks.length === 1 &&
    /^[^\s<>]+$/.test(text) &&
    (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(text) || /^[^\s@]+@/.test(text));
  if (autolink) return `<${text}>`;
  return `[${out}](${destination(href)}${titlePart(title)})`;
}

function imageMarkdown(n: JSONContent): string {
  const alt = String(attr(n, "alt", "") ?? "").replace(/[[\]]|\\$/g, "\\$&");
  return `![${alt}](${destination(String(attr(n, "src", "") ?? ""))}${titlePart(attr(n, "title", null))})`;
}

export function serializeInline(nodes: JSONContent[] | undefined, inTable = false, level: EscapeLevel = "plain"): string {
  const context: InlineContext = { ...kPlain, inTable, level };
  const list = nodes ?? [];
  // A backslash break that ends a paragraph would read back as a literal backslash.
  let lastBreak = list.length;
  while (lastBreak > 0 && list[lastBreak - 1].type === "hardBreak") lastBreak--;
  const linkOf = (n: JSONContent) => (n.type === "text" ? JSON.stringify((n.marks as Mark[] | undefined)?.find((m) => m.type === "link") ?? null) : "null");
  const out: string[] = [];
  for (let i = 0; i < list.length; i++) {
    const link = linkOf(list[i]);
    let end = i + 1;
    while (link !== "null" && end < list.length && linkOf(list[end]) === link) end++;
    if (end - i < 2) continue;
    // Runs of text under one link are written as one link, so that a space or a style change
    // inside the link text does not cut it into several links.
    const mark = JSON.parse(link) as Mark;
    const inner = list
      .slice(i, end)
      .map((n) => textNode({ ...n, marks: (n.marks as Mark[]).filter((m) => m.type !== "link") }, { ...context, inLink: true }))
      .join("");
    const href = String(mark.attrs?.href ?? "");
    const title = mark.attrs?.title;
    out[i] =
      level === "tags"
        ? `<a href="${escAttr(href)}"${title ? ` title="${escAttr(String(title))}"` : ""}>${inner}</a>`
        : `[${inner}](${destination(href)}${titlePart(title)})`;
    for (let k = i + 1; k < end; k++) out[k] = "";
    i = end - 1;
  }
  return list
    .map((n, i) => {
      if (out[i] !== undefined) return out[i];
      switch (n.type) {
        case "text":
          return textNode(n, context);
        case "hardBreak":
          return inTable || i >= lastBreak ? "<br>" : "\\\n";
        case "image":
          return imageMarkdown(n);
        case "wikiLink": {
          const heading = attr(n, "heading", "");
          const alias = attr(n, "alias", "");
          return `[[${attr(n, "target", "")}${heading ? `#${heading}` : ""}${alias ? `|${alias}` : ""}]]`;
        }
        case "mathInline":
          return `$${attr(n, "latex", "")}$`;
        case "rawInline":
        case "entity":
          return attr(n, "source", "");
        default:
          return plainText(n);
      }
    })
    .join("");
}

const bulletOf = (n: JSONContent) => attr(n, "bullet", "-") || "-";

const isOrdered = (x: JSONContent) => x.type === "orderedList" || (x.type === "taskList" && Boolean(attr(x, "ordered", false)));
const isBulleted = (x: JSONContent) => x.type === "bulletList" || (x.type === "taskList" && !attr(x, "ordered", false));
// The delimiter a numbered list is written with when it needs no telling apart from the list before.
const delimOf = (x: JSONContent) => (x.type === "taskList" ? attr(x, "delim", ".") || "." : ".");

/** The block before a list, with the bullet or delimiter it was written with (null for other blocks). */
interface Written {
  node: JSONContent;
  marker: string | null;
}

const defaultMarker = (x: JSONContent) => (isOrdered(x) ? delimOf(x) : isBulleted(x) ? bulletOf(x) : null);
const otherMarker = (m: string) => (m === "." ? ")" : m === ")" ? "." : m === "-" ? "*" : "-");

/**
 * Whether a list would run on into the list written before it, and so needs the other marker.
 * It looks at the marker really written for that list, so a third list in a row is told apart
 * from the second as the second is from the first.
 */
function alternate(prev: Written | null, n: JSONContent): boolean {
  if (!prev?.marker) return false;
  const family = (x: JSONContent) => (isOrdered(x) ? "ordered" : isBulleted(x) ? "bulleted" : null);
  return family(prev.node) === family(n) && family(n) !== null && prev.marker === defaultMarker(n);
}

function writtenAs(n: JSONContent, alt: boolean): Written {
  const m = defaultMarker(n);
  return { node: n, marker: m && alt ? otherMarker(m) : m };
}

/** The marker a list kept from its source text begins with. */
function sourceMarker(n: JSONContent, raw: string): Written {
  if (defaultMarker(n) === null) return { node: n, marker: null };
  const m = /^[ \t]*(?:([-*+])|\d+([.)]))/.exec(raw);
  return { node: n, marker: m ? (m[1] ?? m[2]) : defaultMarker(n) };
}

function containerText(children: JSONContent[] | undefined, level: EscapeLevel): string {
  const kids = (children ?? []).filter((c) => !isEmptyParagraph(c));
  const parts: string[] = [];
  let prev: Written | null = null;
  kids.forEach((c) => {
    const alt = alternate(prev, c);
    prev = writtenAs(c, alt);
    const s = serializeBlock(c, alt, level);
    if (s) parts.push(s);
  });
  return parts.join("\n\n");
}

const quote = (text: string) => text.split("\n").map((l) => (l === "" ? ">" : `> ${l}`)).join("\n");

function listItems(
  n: JSONContent,
  level: EscapeLevel,
  marker: (item: JSONContent, index: number) => { marker: string; task: boolean },
): string {
  const items = n.content ?? [];
  let loose = false;
  const written = items.map((item, index) => {
    const { marker: m, task } = marker(item, index);
    const kids = (item.content ?? []).filter((c) => !isEmptyParagraph(c));
    if (kids.filter((k) => !/List$/.test(k.type ?? "")).length > 1) loose = true;
    if (!kids.length) return task ? m : m.trimEnd();
    const indent = " ".repeat(task ? m.indexOf("[") : m.length);
    const pad = (text: string) => text.split("\n").map((l) => (l === "" ? l : indent + l)).join("\n");
    let out = "";
    let prev: Written | null = null;
    kids.forEach((k, i) => {
      // Two lists in one item would run together just as at the top level.
      const alt = alternate(prev, k);
      prev = writtenAs(k, alt);
      const text = serializeBlock(k, alt, level);
      if (i === 0) {
        const [first, ...rest] = text.split("\n");
        out = m + first + (rest.length ? "\n" + pad(rest.join("\n")) : "");
      } else {
        out += (/List$/.test(k.type ?? "") ? "\n" : "\n\n") + pad(text);
      }
    });
    return out;
  });
  return written.join(loose ? "\n\n" : "\n");
}

/** Escapes every pipe that a backslash does not escape already, counting the backslashes before it. */
const escapePipes = (text: string) => text.replace(/(\\*)\|/g, (m, slashes: string) => (slashes.length % 2 ? m : `${slashes}\\|`));

function tableMarkdown(n: JSONContent, level: EscapeLevel): string {
  const rows = n.content ?? [];
  if (!rows.length) return "";
  const cellText = (cell: JSONContent) =>
    escapePipes(
      (cell.content ?? [])
        .filter((c) => !isEmptyParagraph(c))
        .map((c) =>
          c.type === "paragraph" ? serializeInline(c.content, true, level) : serializeBlock(c, false, level).replace(/\n/g, "<br>"),
        )
        .join("<br>"),
    ).trim();
  const cols = Math.max(1, ...rows.map((r) => r.content?.length ?? 0));
  const line = (cells: string[]) => `| ${cells.join(" | ")} |`;
  const rowCells = (r: JSONContent) => {
    const cells = (r.content ?? []).map(cellText);
    while (cells.length < cols) cells.push("");
    return cells;
  };
  const first = rows[0].content ?? [];
  const align = Array.from({ length: cols }, (_, i) => {
    const a = first[i]?.attrs?.align;
    return a === "left" ? ":---" : a === "right" ? "---:" : a === "center" ? ":---:" : "---";
  });
  return [line(rowCells(rows[0])), line(align), ...rows.slice(1).map((r) => line(rowCells(r)))].join("\n");
}

function codeFence(n: JSONContent): string {
  const code = plainText(n);
  const lang = attr<string | null>(n, "language", null) ?? "";
  const info = attr<string | null>(n, "info", null) ?? "";
  const first = /^\S*/.exec(info)![0];
  // The info string is kept whole while its first word still names the block's language.
  const head = lang && first.replace(/\\([!-/:-@[-`{-~])/g, "$1") === lang ? info : lang && lang + info.slice(first.length);
  // An info string holding a backtick cannot follow a backtick fence.
  const ch = head.includes("`") ? "~" : "`";
  const fence = ch.repeat(Math.max(3, longestRun(code, ch) + 1));
  return code ? `${fence}${head}\n${code}\n${fence}` : `${fence}${head}\n${fence}`;
}

export function serializeBlock(n: JSONContent, alt: boolean, level: EscapeLevel = "plain"): string {
  switch (n.type) {
    case "paragraph":
      return serializeInline(n.content, false, level).split("\n").map(escapeLineStarts).join("\n");
    case "heading": {
      const depth = Math.min(6, Math.max(1, Number(attr(n, "level", 1)) || 1));
      // A heading stays on one line: a line break in it is written as the element that reads back as one.
      const text = serializeInline(n.content, false, level).replace(/\\\n/g, "<br>").replace(/\s*\n\s*/g, " ");
      return `${"#".repeat(depth)} ${text}`.trimEnd();
    }
    case "blockquote": {
      const inner = containerText(n.content, level);
      return inner ? quote(inner) : ">";
    }
    case "callout": {
      const type = (attr(n, "type", "note") || "note").toUpperCase();
      const title = attr(n, "title", "");
      const head = `> [!${type}]${attr(n, "fold", "")}${title ? ` ${title}` : ""}`;
      const inner = containerText(n.content, level);
      return inner ? `${head}\n${quote(inner)}` : head;
    }
    case "codeBlock":
      return codeFence(n);
    case "bulletList": {
      let b = bulletOf(n);
      if (alt) b = b === "-" ? "*" : "-";
      return listItems(n, level, (item) => taskOr(item, `${b} `));
    }
    case "orderedList": {
      const start = startOf(n);
      return listItems(n, level, (item, i) => taskOr(item, `${start + i}${alt ? ")" : "."} `));
    }
    case "taskList": {
      if (attr(n, "ordered", false)) {
        const start = startOf(n);
        const own = delimOf(n);
        const delim = alt ? (own === "." ? ")" : ".") : own;
        return listItems(n, level, (item, i) => ({ marker: `${start + i}${delim} ${box(item)}`, task: true }));
      }
      let b = bulletOf(n);
      if (alt) b = b === "-" ? "*" : "-";
      return listItems(n, level, (item) => ({ marker: `${b} ${box(item)}`, task: true }));
    }
    case "horizontalRule":
      return "---";
    case "image":
      return imageMarkdown(n);
    case "table":
      return tableMarkdown(n, level);
    case "mathBlock":
      return `$$\n${String(attr(n, "latex", "")).trim()}\n$$`;
    case "rawBlock":
      return withoutTrailingLineEnds(String(attr(n, "source", "")));
    case "inkBlock":
      return "```korvane-ink\n" + String(attr(n, "raw", "")).trim() + "\n```";
    default:
      return n.content?.length ? containerText(n.content, level) : "";
  }
}

// A list may start at 0; a missing or unreadable number counts as 1.
const startOf = (n: JSONContent) => {
  const start = Number(attr(n, "start", 1));
  return Number.isInteger(start) && start >= 0 ? start : 1;
};

const box = (item: JSONContent) => (attr(item, "checked", false) ? "[x] " : "[ ] ");

function taskOr(item: JSONContent, marker: string): { marker: string; task: boolean } {
  return item.type === "taskItem" ? { marker: marker + box(item), task: true } : { marker, task: false };
}

/**
 * The text written so far, kept as its pieces and its last two characters: asking the end of a
 * string grown piece by piece flattens the whole of it, which made writing a long note quadratic.
 */
class TextSoFar {
  private readonly pieces: string[] = [];
  private tail = "";

  add(piece: string): void {
    if (!piece) return;
    this.pieces.push(piece);
    this.tail = piece.length >= 2 ? piece.slice(-2) : (this.tail + piece).slice(-2);
  }

  /** Ends what is written with an empty line, unless it is empty or does already. */
  endWithEmptyLine(): void {
    if (this.tail === "" || this.tail === "\n\n") return;
    this.add(this.tail.endsWith("\n") ? "\n" : "\n\n");
  }

  text(): string {
    return this.pieces.join("");
  }
}

// Aligning blocks with their sources costs the product of the two changed stretches; past this,
// the changed stretch is paired in order instead.
const kMaxAlignCells = 1_000_000;

/**
 * For each block, the index of the source entry it is written from, or -1. Blocks are aligned
 * with the source in order first (an edit in place keeps every other block on its own source,
 * also when its twin was edited); a block left over takes the first unused source with its key,
 * so that a moved block keeps its text.
 */
function pairSources(keys: string[], sourceKeys: string[]): number[] {
  const paired = new Array<number>(keys.length).fill(-1);
  const used = new Array<boolean>(sourceKeys.length).fill(false);
  const take = (i: number, j: number) => {
    paired[i] = j;
    used[j] = true;
  };
  let head = 0;
  while (head < keys.length && head < sourceKeys.length && keys[head] === sourceKeys[head]) take(head, head++);
  let tail = 0;
  while (
    tail < keys.length - head &&
    tail < sourceKeys.length - head &&
    keys[keys.length - 1 - tail] === sourceKeys[sourceKeys.length - 1 - tail]
  ) {
    tail++;
    take(keys.length - tail, sourceKeys.length - tail);
  }
  const n = keys.length - head - tail;
  const m = sourceKeys.length - head - tail;
  if (n > 0 && m > 0 && (n + 1) * (m + 1) <= kMaxAlignCells) {
    // Edit distance over the changed stretch, where a changed block costs as much as a new one.
    const w = m + 1;
    const cost = new Int32Array((n + 1) * w);
    for (let i = n; i >= 0; i--) {
      for (let j = m; j >= 0; j--) {
        if (i === n || j === m) cost[i * w + j] = n - i + (m - j);
        else {
          const same = keys[head + i] === sourceKeys[head + j];
          cost[i * w + j] = Math.min(cost[(i + 1) * w + j + 1] + (same ? 0 : 1), cost[(i + 1) * w + j] + 1, cost[i * w + j + 1] + 1);
        }
      }
    }
    for (let i = 0, j = 0; i < n && j < m; ) {
      const here = cost[i * w + j];
      const same = keys[head + i] === sourceKeys[head + j];
      // Between equal costs a new or removed block is preferred to a changed one, so that a
      // block moved across its twins does not shift them onto each other's sources.
      if (same && here === cost[(i + 1) * w + j + 1]) take(head + i++, head + j++);
      else if (here === cost[(i + 1) * w + j] + 1) i++;
      else if (here === cost[i * w + j + 1] + 1) j++;
      else {
        i++;
        j++;
      }
    }
  }
  const queues = new Map<string, number[]>();
  sourceKeys.forEach((key, j) => {
    if (used[j]) return;
    const q = queues.get(key);
    if (q) q.push(j);
    else queues.set(key, [j]);
  });
  keys.forEach((key, i) => {
    if (paired[i] >= 0) return;
    const j = queues.get(key)?.shift();
    if (j !== undefined) take(i, j);
  });
  return paired;
}

const kDefinitionLine = /^ {0,3}\[(?:\\.|[^\]\\])+\]:/;

/** The note's reference definitions, which decide whether bracketed text reads as a link. */
function definitionsOf(blocks: JSONContent[]): string {
  return blocks
    .filter((b) => b.type === "rawBlock" && kDefinitionLine.test(String(b.attrs?.source ?? "")))
    .map((b) => String(b.attrs?.source))
    .join("\n\n");
}

const sameMarks = (a: JSONContent, b: JSONContent) => JSON.stringify(a.marks ?? []) === JSON.stringify(b.marks ?? []);

/**
 * A node as Markdown can give it back: runs of white space folded, none at the edges of a
 * text block, and the spaces at the edges of a styled run unstyled, as delimiters leave them.
 */
export function foldForComparison(n: JSONContent): JSONContent {
  if (n.type === "codeBlock" || !n.content) return n;
  const runs: JSONContent[] = [];
  const push = (c: JSONContent) => {
    if (c.type === "text" && !c.text) return;
    const last = runs[runs.length - 1];
    if (c.type === "text" && last?.type === "text" && sameMarks(last, c)) runs[runs.length - 1] = { ...last, text: last.text! + c.text! };
    else runs.push(c);
  };
  for (const c of n.content) {
    if (c.type !== "text") {
      push(foldForComparison(c));
      continue;
    }
    const code = c.marks?.some((m) => m.type === "code");
    const text = code ? c.text! : c.text!.replace(/\s+/g, " ");
    const m = code || !c.marks?.length ? null : /^(\s*)([\s\S]*?)(\s*)$/.exec(text);
    if (!m) push({ ...c, text });
    else {
      push({ type: "text", text: m[1] });
      push({ ...c, text: m[2] });
      push({ type: "text", text: m[3] });
    }
  }
  const edge = (k: number, trim: (t: string) => string) => {
    const c = runs[k];
    if (c?.type === "text" && !c.marks?.some((x) => x.type === "code")) runs[k] = { ...c, text: trim(c.text!) };
  };
  edge(0, (t) => t.trimStart());
  edge(runs.length - 1, (t) => t.trimEnd());
  return { ...n, content: runs.filter((c) => c.type !== "text" || c.text) };
}

const comparable = (block: JSONContent) => JSON.stringify(foldForComparison(block));

// Checking a block costs a parse of it; a document rewritten whole is checked this far only.
const kMaxCheckedBlocks = 200;

/**
 * Writes a new or changed block so that it reads back as the same node: escaping more, and then
 * writing marks as HTML elements, until it does. A block that no form gives back exactly (spaces
 * Markdown folds, two paragraphs in a table cell) is written in the plain form.
 */
function writeBlock(block: JSONContent, alt: boolean, definitions: string, budget: { checks: number }): string {
  const plain = serializeBlock(block, alt);
  if (!plain || budget.checks <= 0 || !/[!-/:-@[-`{-~]/.test(plain)) return plain;
  budget.checks--;
  const want = comparable(block);
  for (const level of ["plain", "strict", "tags"] as const) {
    const text = level === "plain" ? plain : serializeBlock(block, alt, level);
    const back = markdownToDocument(definitions ? `${text}\n\n${definitions}\n` : `${text}\n`, schemaExtensions).doc.content ?? [];
    const rest = back.slice(1);
    if (back.length && comparable(back[0]) === want && (definitions ? rest.every((b) => b.type === "rawBlock") : !rest.length)) return text;
  }
  return plain;
}

function reuseVerbatim(blocks: JSONContent[], source: SourceMap, blockKey: (block: JSONContent) => string = (b) => JSON.stringify(b)): string {
  const paired = pairSources(
    blocks.map(blockKey),
    source.blocks.map((b) => b.key),
  );
  const definitions = definitionsOf(blocks);
  const budget = { checks: kMaxCheckedBlocks };
  const out = new TextSoFar();
  let started = false;
  let prev: Written | null = null;
  let last: number | null = null;
  blocks.forEach((block, i) => {
    const index = paired[i];
    if (index >= 0) {
      if (!started) out.add(source.lead);
      else if (last === null || index !== last + 1) out.endWithEmptyLine();
      out.add(source.blocks[index].raw);
      prev = sourceMarker(block, source.blocks[index].raw);
      last = index;
      started = true;
      return;
    }
    const alt = alternate(prev, block);
    prev = writtenAs(block, alt);
    const text = writeBlock(block, alt, definitions, budget);
    if (!text) return;
    if (started) out.endWithEmptyLine();
    else out.add(source.lead);
    out.add(text + "\n");
    last = null;
    started = true;
  });
  return out.text();
}

/** Writes the document back as Markdown: unchanged blocks as their exact source, the rest anew. */
export function documentToMarkdown(doc: JSONContent, options: SerializeOptions): string {
  const front = options.frontmatterBlock.replace(/\r\n?/g, "\n");
  const blocks = (doc.content ?? []).filter((n) => !isEmptyParagraph(n));
  let body = "";
  if (blocks.length && options.source) body = reuseVerbatim(blocks, options.source, options.blockKey);
  else if (blocks.length) {
    const parts: string[] = [];
    const definitions = definitionsOf(blocks);
    const budget = { checks: kMaxCheckedBlocks };
    let prev: Written | null = null;
    blocks.forEach((b) => {
      const alt = alternate(prev, b);
      prev = writtenAs(b, alt);
      const s = writeBlock(b, alt, definitions, budget);
      if (s) parts.push(s);
    });
    body = parts.join("\n\n");
    if (!body.endsWith("\n")) body += "\n";
  }
  if (!front) return body;
  const frontLf = front.endsWith("\n") ? front : front + "\n";
  if (!body) return frontLf;
  return options.source ? frontLf + body : frontLf + "\n" + body;
}
