import { markdownLexer, type Token } from "../../editor/markdownLexer";
import type { Tokens } from "marked";
import { stripDueTokens } from "../../app/model/dates";

// A few preview blocks of a note's beginning, built from its Markdown within a character budget.
// The blocks hold plain text only; they are drawn as React text, never as HTML.

export type RunType = "text" | "bold" | "italic" | "strike" | "code" | "highlight" | "link" | "wikilink";

export interface Run {
  type: RunType;
  text: string;
  href?: string;
  target?: string;
  heading?: string;
  alias?: string;
}

export type PreviewBlock =
  | { kind: "heading"; level: number; runs: Run[] }
  | { kind: "paragraph"; runs: Run[] }
  | { kind: "item"; list: "bullet" | "number" | "task"; checked?: boolean; runs: Run[] }
  | { kind: "quote"; runs: Run[] }
  | { kind: "callout"; callout: string; title: string | null; runs: Run[] }
  | { kind: "image"; src: string; alt: string }
  | { kind: "ink"; raw: string }
  | { kind: "divider" };

export interface PreviewOptions {
  maxChars: number;
  title?: string;
  maxImages?: number;
}

const inlineTag = /(^|[\s,;:(])#([\p{L}\p{N}_/-]+)/gu;
const keptTag = /^(?:\d+|[0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

/** Due tokens and inline tags out (numbers and colour codes stay), double spaces collapsed. */
export function cleanRunText(text: string): string {
  return stripDueTokens(text)
    .replace(inlineTag, (all, lead: string, tag: string) => (keptTag.test(tag) ? all : lead))
    .replace(/ {2,}/g, " ");
}

/**
 * A run cleaned on its own keeps one blank where it began or ended with white space: the blanks
 * between a bold word and the words around it belong to the plain runs beside it.
 */
function cleanRun(text: string): string {
  const cleaned = cleanRunText(text.replace(/\s*\n\s*/g, " "));
  if (cleaned === "") return /\s/.test(text) ? " " : "";
  return (/^\s/.test(text) ? " " : "") + cleaned + (/\s$/.test(text) ? " " : "");
}

const entities: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " " };

/** The text of an HTML fragment: comments, scripts, styles and tags out, entities decoded. */
export function htmlText(html: string): string {
  return html
    .replace(/<!--[\s\S]*?(?:-->|$)/g, "")
    .replace(/<(script|style)\b[\s\S]*?(?:<\/\1\s*>|$)/gi, "")
    .replace(/<[^>]*>/g, " ")
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (all, name: string) => {
      if (name[0] === "#") {
        const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
        return Number.isFinite(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : all;
      }
      return entities[name.toLowerCase()] ?? all;
    })
    .replace(/\s+/g, " ")
    .trim();
}

/** The plain text of inline tokens, as a reader sees it. */
function plainText(tokens: readonly Token[] | undefined): string {
  let out = "";
  for (const t of tokens ?? []) {
    const any = t as Token & { tokens?: Token[]; text?: string; alias?: string; target?: string; latex?: string };
    if (t.type === "image" || t.type === "rawInline" || t.type === "checkbox") continue;
    if (t.type === "wikilink") out += any.alias || any.target || "";
    else if (t.type === "mathInline") out += any.latex ?? "";
    else if (t.type === "br") out += " ";
    else if (any.tokens && any.tokens.length > 0) out += plainText(any.tokens);
    else if (t.type === "html") out += htmlText(any.text ?? "");
    else out += any.text ?? "";
  }
  return out;
}

const cutAt = (text: string, n: number) => {
  // Never split a surrogate pair.
  const code = text.charCodeAt(n - 1);
  return n > 0 && code >= 0xd800 && code <= 0xdbff ? text.slice(0, n - 1) : text.slice(0, n);
};

class Builder {
  blocks: PreviewBlock[] = [];
  left: number;
  images = 0;
  sawContent = false;

  constructor(
    private readonly options: Required<Pick<PreviewOptions, "maxChars" | "maxImages">> & { title: string },
  ) {
    this.left = options.maxChars;
  }

  get spent() {
    return this.left <= 0;
  }

  get done() {
    return this.spent && this.images >= this.options.maxImages;
  }

  /** Takes a run's length from the budget, cutting the run when it does not fit. */
  private take(run: Run): Run | null {
    if (this.spent) return null;
    if (run.text.length <= this.left) {
      this.left -= run.text.length;
      return run;
    }
    let text = cutAt(run.text, this.left);
    const space = Math.max(text.lastIndexOf(" "), text.lastIndexOf("\n"), text.lastIndexOf("\t"));
    if (space > 0.6 * this.left) text = text.slice(0, space);
    this.left = 0;
    return { ...run, text: `${text.trimEnd()}…` };
  }

  /** Runs of inline tokens; images met on the way become blocks placed before the holder. */
  runs(tokens: readonly Token[] | undefined): Run[] {
    const raw: Run[] = [];
    const walk = (list: readonly Token[] | undefined) => {
      for (const t of list ?? []) {
        const any = t as Token & { tokens?: Token[]; text?: string; href?: string; target?: string; heading?: string; alias?: string; latex?: string };
        switch (t.type) {
          case "image":
            if (this.images < this.options.maxImages) {
              this.images++;
              this.blocks.push({ kind: "image", src: any.href ?? "", alt: any.text ?? "" });
            }
            break;
          case "strong":
            raw.push({ type: "bold", text: plainText(any.tokens) });
            break;
          case "em":
            raw.push({ type: "italic", text: plainText(any.tokens) });
            break;
          case "del":
            raw.push({ type: "strike", text: plainText(any.tokens) });
            break;
          case "codespan":
            raw.push({ type: "code", text: any.text ?? "" });
            break;
          case "highlight":
            raw.push({ type: "highlight", text: plainText(any.tokens) });
            break;
          case "link":
            raw.push({ type: "link", text: plainText(any.tokens), href: any.href ?? "" });
            break;
          case "wikilink":
            raw.push({ type: "wikilink", text: any.alias || any.target || "", target: any.target, heading: any.heading, alias: any.alias });
            break;
          case "rawInline":
          case "checkbox":
            break;
          case "br":
            raw.push({ type: "text", text: " " });
            break;
          case "html":
            raw.push({ type: "text", text: htmlText(any.text ?? "") });
            break;
          default:
            if (t.type === "text" && any.tokens && any.tokens.length > 0) walk(any.tokens);
            else raw.push({ type: "text", text: t.type === "mathInline" ? (any.latex ?? "") : (any.text ?? "") });
        }
      }
    };
    walk(tokens);
    const cleaned = raw.map((r) => (r.type === "code" ? r : { ...r, text: cleanRun(r.text) }));
    if (cleaned.length > 0) {
      cleaned[0] = { ...cleaned[0], text: cleaned[0].text.trimStart() };
      const last = cleaned.length - 1;
      cleaned[last] = { ...cleaned[last], text: cleaned[last].text.trimEnd() };
    }
    const out: Run[] = [];
    for (const run of cleaned) {
      if (run.text === "") continue;
      const taken = this.take(run);
      if (!taken) break;
      out.push(taken);
    }
    return out;
  }

  /** Adds a text block when its runs hold anything; images already went in before it. */
  textBlock(make: (runs: Run[]) => PreviewBlock, tokens: readonly Token[] | undefined): void {
    if (this.spent) {
      this.runs((tokens ?? []).filter((t) => t.type === "image"));
      return;
    }
    const runs = this.runs(tokens);
    if (runs.length > 0) this.blocks.push(make(runs));
  }

  textRun(make: (runs: Run[]) => PreviewBlock, run: Run): void {
    if (this.spent || run.text === "") return;
    const taken = this.take(run);
    if (taken) this.blocks.push(make([taken]));
  }

  items(list: Tokens.List): void {
    for (const item of list.items) {
      if (this.done) return;
      const inline: Token[] = [];
      const nested: Tokens.List[] = [];
      for (const child of item.tokens) {
        if (child.type === "list") nested.push(child as Tokens.List);
        else if ("tokens" in child && Array.isArray(child.tokens)) inline.push(...(child.tokens as Token[]), { type: "br", raw: "\n" } as Token);
      }
      if (inline.at(-1)?.type === "br") inline.pop();
      const kind = item.task ? "task" : list.ordered ? "number" : "bullet";
      this.textBlock((runs) => ({ kind: "item", list: kind, ...(item.task ? { checked: Boolean(item.checked) } : {}), runs }), inline);
      for (const sub of nested) this.items(sub);
    }
  }

  block(token: Token): void {
    const any = token as Token & { tokens?: Token[]; text?: string; lang?: string; depth?: number; latex?: string };
    switch (token.type) {
      case "space":
        return;
      case "code":
        if ((any.lang ?? "").trim() === "korvane-ink" && !this.spent) this.blocks.push({ kind: "ink", raw: any.text ?? "" });
        return;
      case "hr":
        if (!this.spent) this.blocks.push({ kind: "divider" });
        return;
      case "heading": {
        const first = !this.sawContent;
        this.sawContent = true;
        const title = this.options.title.trim().toLowerCase();
        if (first && title !== "" && plainText(any.tokens).trim().toLowerCase() === title) return;
        this.textBlock((runs) => ({ kind: "heading", level: Math.min(6, Math.max(1, any.depth ?? 1)), runs }), any.tokens);
        return;
      }
      case "list":
        this.sawContent = true;
        this.items(token as Tokens.List);
        return;
      case "table": {
        this.sawContent = true;
        const table = token as Tokens.Table;
        for (const row of [table.header, ...table.rows.slice(0, 2)]) {
          const text = row
            .map((cell) => cleanRunText(plainText(cell.tokens)).trim())
            .filter((cell) => cell !== "")
            .join(" · ");
          this.textRun((runs) => ({ kind: "paragraph", runs }), { type: "text", text });
        }
        return;
      }
      case "html":
        this.sawContent = true;
        this.textRun((runs) => ({ kind: "paragraph", runs }), { type: "text", text: htmlText(any.text ?? "") });
        return;
      case "mathBlock":
        this.sawContent = true;
        this.textRun((runs) => ({ kind: "paragraph", runs }), { type: "code", text: (any.latex ?? "").trim() });
        return;
      case "blockquote": {
        this.sawContent = true;
        const text = any.text ?? "";
        const callout = /^\[!([\w-]+)\]([+-])?[ \t]*([^\n]*)/.exec(text.trimStart());
        if (callout) {
          const rest = text.trimStart().slice(callout[0].length).replace(/^\n/, "");
          const inner = markdownLexer(rest).flatMap((t) => ("tokens" in t && Array.isArray(t.tokens) ? [...(t.tokens as Token[]), { type: "br", raw: "\n" } as Token] : []));
          if (inner.at(-1)?.type === "br") inner.pop();
          const title = callout[3].trim() || null;
          if (this.spent) return;
          const runs = this.runs(inner);
          this.blocks.push({ kind: "callout", callout: callout[1].toLowerCase(), title, runs });
          return;
        }
        const inner = (any.tokens ?? []).flatMap((t) => ("tokens" in t && Array.isArray(t.tokens) ? [...(t.tokens as Token[]), { type: "br", raw: "\n" } as Token] : []));
        if (inner.at(-1)?.type === "br") inner.pop();
        this.textBlock((runs) => ({ kind: "quote", runs }), inner);
        return;
      }
      case "paragraph":
        this.sawContent = true;
        this.textBlock((runs) => ({ kind: "paragraph", runs }), any.tokens);
        return;
      default:
        if (any.tokens) {
          this.sawContent = true;
          this.textBlock((runs) => ({ kind: "paragraph", runs }), any.tokens);
        }
    }
  }
}

/** Strips a byte-order mark, line-ending differences and a leading front-matter block. */
export function noteBody(text: string): string {
  return text
    .replace(/^\uFEFF/, "")
    .replace(/\r\n/g, "\n")
    .replace(/^---[ \t]*\n(?:[\s\S]*?\n)?(?:---|\.\.\.)[ \t]*(?:\n|$)/, "")
    .trimStart();
}

export function previewBlocks(text: string, { maxChars, title = "", maxImages = 2 }: PreviewOptions): PreviewBlock[] {
  const body = noteBody(text);
  if (body === "") return [];
  const builder = new Builder({ maxChars, maxImages, title });
  for (const token of markdownLexer(body)) {
    if (builder.done) break;
    builder.block(token);
  }
  return builder.blocks;
}
