import type { JSONContent } from "@tiptap/core";
import { kMathInline } from "./markdownLexer";
import type { SourceMap } from "./sourceMap";

export interface SerializeOptions {
  source: SourceMap | null;
  frontmatterBlock: string;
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

/** Escapes the characters of one text node that would otherwise change its meaning. */
export function escapeText(text: string): string {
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
        out += bracketsLive || prev === "!" || next === "^" ? "\\" + c : c;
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
  l = l.replace(/^(\s*)(`{3,}|~{3,})/, "$1\\$2");
  return l;
}

function destination(href: string): string {
  return /[\s()<>]/.test(href) ? `<${href.replace(/>/g, "%3E")}>` : href;
}

function titlePart(title: unknown): string {
  return title ? ` "${String(title).replace(/"/g, '\\"')}"` : "";
}

function codeSpan(text: string): string {
  const fence = "`".repeat(longestRun(text, "`") + 1);
  const pad = /^`|`$/.test(text) || (/^\s|\s$/.test(text) && /\S/.test(text)) ? " " : "";
  return fence + pad + text + pad + fence;
}

function wrap(text: string, open: string, close = open): string {
  if (!/\S/.test(text)) return text;
  const m = /^(\s*)([\s\S]*?)(\s*)$/.exec(text)!;
  return m[1] + open + m[2] + close + m[3];
}

function plainText(n: JSONContent): string {
  return n.text ?? (n.content ?? []).map(plainText).join("");
}

function textNode(n: JSONContent): string {
  const text = n.text ?? "";
  const marks = (n.marks ?? []) as Mark[];
  const hasCode = marks.some((m) => m.type === "code");
  let out = hasCode ? codeSpan(text) : escapeText(text);
  let link: Mark | undefined;
  for (const m of marks) {
    if (m.type === "bold") out = wrap(out, "**");
    else if (m.type === "italic") out = wrap(out, "*");
    else if (m.type === "strike") out = wrap(out, "~~");
    else if (m.type === "highlight") {
      const color = String(m.attrs?.color ?? "");
      out = !color || color === "yellow" ? wrap(out, "==") : wrap(out, `<mark data-color="${color}">`, "</mark>");
    } else if (m.type === "link") link = m;
  }
  if (!link) return out;
  const href = String(link.attrs?.href ?? "");
  const autolink =
    (text === href || `mailto:${text}` === href) &&
    !link.attrs?.title &&
    marks.length === 1 &&
    (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(text) || /^[^\s@]+@/.test(text));
  if (autolink) return `<${text}>`;
  return `[${out}](${destination(href)}${titlePart(link.attrs?.title)})`;
}

function imageMarkdown(n: JSONContent): string {
  const alt = String(attr(n, "alt", "") ?? "").replace(/[\]\\]/g, "\\$&");
  return `![${alt}](${destination(String(attr(n, "src", "") ?? ""))}${titlePart(attr(n, "title", null))})`;
}

export function serializeInline(nodes: JSONContent[] | undefined, inTable = false): string {
  return (nodes ?? [])
    .map((n) => {
      switch (n.type) {
        case "text":
          return textNode(n);
        case "hardBreak":
          return inTable ? "<br>" : "\\\n";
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
          return attr(n, "source", "");
        default:
          return plainText(n);
      }
    })
    .join("");
}

const bulletOf = (n: JSONContent) => attr(n, "bullet", "-") || "-";

function alternate(prev: JSONContent | undefined, n: JSONContent): boolean {
  if (!prev) return false;
  if (prev.type === "orderedList" && n.type === "orderedList") return true;
  const bulletish = (x: JSONContent) => x.type === "bulletList" || x.type === "taskList";
  return bulletish(prev) && bulletish(n) && bulletOf(prev) === bulletOf(n);
}

function containerText(children: JSONContent[] | undefined): string {
  const kids = (children ?? []).filter((c) => !isEmptyParagraph(c));
  const parts: string[] = [];
  kids.forEach((c, i) => {
    const s = serializeBlock(c, alternate(kids[i - 1], c));
    if (s) parts.push(s);
  });
  return parts.join("\n\n");
}

const quote = (text: string) => text.split("\n").map((l) => (l === "" ? ">" : `> ${l}`)).join("\n");

function listItems(n: JSONContent, marker: (item: JSONContent, index: number) => { marker: string; task: boolean }): string {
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
    kids.forEach((k, i) => {
      const text = serializeBlock(k, false);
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

function tableMarkdown(n: JSONContent): string {
  const rows = n.content ?? [];
  if (!rows.length) return "";
  const cellText = (cell: JSONContent) =>
    (cell.content ?? [])
      .filter((c) => !isEmptyParagraph(c))
      .map((c) => (c.type === "paragraph" ? serializeInline(c.content, true) : serializeBlock(c, false).replace(/\n/g, "<br>")))
      .join("<br>")
      .replace(/(^|[^\\])\|/g, "$1\\|")
      .replace(/(^|[^\\])\|/g, "$1\\|")
      .trim();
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

export function serializeBlock(n: JSONContent, alt: boolean): string {
  switch (n.type) {
    case "paragraph":
      return serializeInline(n.content).split("\n").map(escapeLineStarts).join("\n");
    case "heading": {
      const level = Math.min(6, Math.max(1, Number(attr(n, "level", 1)) || 1));
      const text = serializeInline(n.content).replace(/\\\n/g, " ").replace(/\s*\n\s*/g, " ");
      return `${"#".repeat(level)} ${text}`.trimEnd();
    }
    case "blockquote": {
      const inner = containerText(n.content);
      return inner ? quote(inner) : ">";
    }
    case "callout": {
      const type = (attr(n, "type", "note") || "note").toUpperCase();
      const title = attr(n, "title", "");
      const head = `> [!${type}]${attr(n, "fold", "")}${title ? ` ${title}` : ""}`;
      const inner = containerText(n.content);
      return inner ? `${head}\n${quote(inner)}` : head;
    }
    case "codeBlock": {
      const code = plainText(n);
      const fence = "`".repeat(Math.max(3, longestRun(code, "`") + 1));
      const lang = attr<string | null>(n, "language", null) ?? "";
      return code ? `${fence}${lang}\n${code}\n${fence}` : `${fence}${lang}\n${fence}`;
    }
    case "bulletList": {
      let b = bulletOf(n);
      if (alt) b = b === "-" ? "*" : "-";
      return listItems(n, (item) => taskOr(item, `${b} `));
    }
    case "orderedList": {
      const start = Number(attr(n, "start", 1)) || 1;
      return listItems(n, (item, i) => taskOr(item, `${start + i}${alt ? ")" : "."} `));
    }
    case "taskList": {
      if (attr(n, "ordered", false)) {
        const start = Number(attr(n, "start", 1)) || 1;
        const delim = attr(n, "delim", ".") || (alt ? ")" : ".");
        return listItems(n, (item, i) => ({ marker: `${start + i}${delim} ${box(item)}`, task: true }));
      }
      let b = bulletOf(n);
      if (alt) b = b === "-" ? "*" : "-";
      return listItems(n, (item) => ({ marker: `${b} ${box(item)}`, task: true }));
    }
    case "horizontalRule":
      return "---";
    case "image":
      return imageMarkdown(n);
    case "table":
      return tableMarkdown(n);
    case "mathBlock":
      return `$$\n${String(attr(n, "latex", "")).trim()}\n$$`;
    case "rawBlock":
      return String(attr(n, "source", "")).replace(/\n+$/, "");
    case "inkBlock":
      return "```korvane-ink\n" + String(attr(n, "raw", "")).trim() + "\n```";
    default:
      return n.content?.length ? containerText(n.content) : "";
  }
}

const box = (item: JSONContent) => (attr(item, "checked", false) ? "[x] " : "[ ] ");

function taskOr(item: JSONContent, marker: string): { marker: string; task: boolean } {
  return item.type === "taskItem" ? { marker: marker + box(item), task: true } : { marker, task: false };
}

function endWithEmptyLine(out: string): string {
  if (out === "" || out.endsWith("\n\n")) return out;
  return out + (out.endsWith("\n") ? "\n" : "\n\n");
}

function reuseVerbatim(blocks: JSONContent[], source: SourceMap): string {
  const queues = new Map<string, { raw: string; index: number }[]>();
  source.blocks.forEach((b, index) => {
    const q = queues.get(b.key);
    if (q) q.push({ raw: b.raw, index });
    else queues.set(b.key, [{ raw: b.raw, index }]);
  });
  let out = "";
  let written = false;
  let last: number | null = null;
  blocks.forEach((block, i) => {
    const entry = queues.get(JSON.stringify(block))?.shift();
    if (entry) {
      if (!written) out += source.lead;
      else if (last === null || entry.index !== last + 1) out = endWithEmptyLine(out);
      out += entry.raw;
      last = entry.index;
      written = true;
      return;
    }
    const text = serializeBlock(block, alternate(blocks[i - 1], block));
    if (!text) return;
    out = written ? endWithEmptyLine(out) : out + source.lead;
    out += text + "\n";
    last = null;
    written = true;
  });
  return out;
}

/** Writes the document back as Markdown: unchanged blocks as their exact source, the rest anew. */
export function documentToMarkdown(doc: JSONContent, options: SerializeOptions): string {
  const front = options.frontmatterBlock.replace(/\r\n?/g, "\n");
  const blocks = (doc.content ?? []).filter((n) => !isEmptyParagraph(n));
  let body = "";
  if (blocks.length && options.source) body = reuseVerbatim(blocks, options.source);
  else if (blocks.length) {
    const parts: string[] = [];
    blocks.forEach((b, i) => {
      const s = serializeBlock(b, alternate(blocks[i - 1], b));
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
