import { getSchema, type AnyExtension, type JSONContent } from "@tiptap/core";
import { madeSchema } from "./schema/madeOnce";
import { DOMParser as PmDOMParser, Node as PmNode, type Schema } from "@tiptap/pm/model";
import { splitFrontmatter } from "./frontmatter";
import { reindentListContinuations } from "./listReindent";
import { readNote, type Token, type Tokens } from "./markdownLexer";
import { tooCostlyToRead, tooLargeToDraw } from "./overNested";
import { splitEntities } from "./schema/entity";
import { isAllowedHref } from "./schema/link";
import { buildSourceMap, readBlock, type SourceMap } from "./sourceMap";

export interface ParsedNote {
  data: Record<string, unknown>;
  frontmatterBlock: string;
  body: string;
  doc: JSONContent;
  source: SourceMap | null;
}

interface SchemaParts {
  schema: Schema;
  parser: PmDOMParser;
}

const schemas = new WeakMap<AnyExtension[], SchemaParts>();

export function schemaFor(extensions: AnyExtension[]): SchemaParts {
  let parts = schemas.get(extensions);
  if (!parts) {
    // The editors' own schema where one was made: the nodes are the same, and the compile is not.
    const schema = madeSchema(extensions) ?? getSchema(extensions);
    parts = { schema, parser: PmDOMParser.fromSchema(schema) };
    schemas.set(extensions, parts);
  }
  return parts;
}

const escText = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const escAttr = (s: string) => escText(s).replace(/"/g, "&quot;");

const kEntities: Record<string, string> = {
  "&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&#39;": "'", "&apos;": "'", "&#x27;": "'",
};
const decodeEntities = (s: string) => s.replace(/&(?:amp|lt|gt|quot|#39|apos|#x27);/gi, (m) => kEntities[m.toLowerCase()]);

/**
 * The text without the line ends it closes with. A search for /\n+$/ starts again at every line
 * end of a run of empty lines, which for a run of tens of thousands takes seconds.
 */
export function withoutTrailingLineEnds(text: string): string {
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 10) end--;
  return end === text.length ? text : text.slice(0, end);
}

const rawBlockHtml = (source: string) => `<div data-type="raw-block" data-source="${escAttr(withoutTrailingLineEnds(source))}"></div>`;
const rawInlineHtml = (source: string) => `<span data-type="raw-inline" data-source="${escAttr(source)}"></span>`;

const kAllowedInlineTags = new Set(["a", "b", "strong", "i", "em", "s", "del", "code", "br", "img", "mark"]);
const kVoidTags = new Set(["br", "img"]);

/** Text with every character reference that names a character held as an entity node. */
function textHtml(text: string): string {
  return splitEntities(text)
    .map((p) => (p.entity ? `<span data-type="entity" data-source="${escAttr(p.text)}"></span>` : escText(p.text)))
    .join("");
}

/** Whether converted inline HTML shows anything: text, or an atom such as an image or a wiki link. */
const showsSomething = (html: string) => /<(?:img|span data-type)/.test(html) || /\S/.test(html.replace(/<[^>]*>/g, ""));

function tagOf(raw: string): { name: string; closing: boolean } | null {
  const m = /^<(\/?)([A-Za-z][A-Za-z0-9-]*)/.exec(raw);
  return m ? { name: m[2].toLowerCase(), closing: m[1] === "/" } : null;
}

/**
 * The inline HTML tags of one run that may become marks: an opening tag and its closing tag of
 * the same run, paired. A tag left alone would spill its mark over the rest of the note.
 */
function pairedTags(tokens: Token[]): Map<Token, Token> {
  const pairs = new Map<Token, Token>();
  const open: Token[] = [];
  for (const t of tokens) {
    if (t.type !== "html") continue;
    const tag = tagOf(t.raw);
    if (!tag || !kAllowedInlineTags.has(tag.name) || kVoidTags.has(tag.name)) continue;
    if (!tag.closing) {
      if (!/\/>$/.test(t.raw)) open.push(t);
      continue;
    }
    for (let i = open.length - 1; i >= 0; i--) {
      if (tagOf(open[i].raw)!.name !== tag.name) continue;
      pairs.set(open[i], t);
      pairs.set(t, open[i]);
      open.length = i;
      break;
    }
  }
  return pairs;
}

function stripAngles(dest: string): string {
  let d = dest;
  if (d.startsWith("<")) d = d.slice(1);
  if (d.endsWith(">")) d = d.slice(0, -1);
  return d;
}

/** Converts inline tokens; a tag kept raw takes its partner tag with it. */
class InlineWriter {
  write(tokens: Token[] | undefined): string {
    const list = tokens ?? [];
    const pairs = pairedTags(list);
    const out: string[] = [];
    for (let i = 0; i < list.length; i++) {
      const t = list[i];
      const partner = pairs.get(t);
      if (t.type === "html" && partner) {
        const close = list.indexOf(partner, i + 1);
        if (close > i) {
          // A tag pair around nothing visible would vanish from the document: both stay as source.
          const inner = this.write(list.slice(i + 1, close));
          const open = this.html(t.raw);
          if (open.startsWith("<span") || !showsSomething(inner)) {
            out.push(rawInlineHtml(t.raw), inner, rawInlineHtml(partner.raw));
          } else {
            out.push(open, inner, partner.raw);
          }
          i = close;
          continue;
        }
      }
      out.push(this.one(t, pairs.has(t)));
    }
    return out.join("");
  }

  private one(t: Token, paired: boolean): string {
    const tok = t as Tokens.Generic;
    switch (t.type) {
      case "text":
        return tok.tokens?.length ? this.write(tok.tokens) : textHtml(String(tok.text));
      case "escape":
        return escText(String(tok.text));
      case "strong":
        return `<strong>${this.write(tok.tokens)}</strong>`;
      case "em":
        return `<em>${this.write(tok.tokens)}</em>`;
      case "codespan": {
        // The code keeps its spaces as written. A span of spaces alone, or one ending in a space
        // that a space may follow, would lose them when the document folds runs of spaces.
        const code = String(tok.text);
        return /\S$/.test(code) ? `<code style="white-space: pre">${escText(code)}</code>` : rawInlineHtml(tok.raw);
      }
      case "del":
        return `<s>${this.write(tok.tokens)}</s>`;
      case "highlight":
        return `<mark data-color="yellow">${this.write(tok.tokens)}</mark>`;
      case "link": {
        const href = stripAngles(String(tok.href));
        // A link the editor may not hold stays as its source, so an edit never drops it.
        if (!isAllowedHref(href)) return rawInlineHtml(tok.raw);
        const title = tok.title ? ` title="${escAttr(String(tok.title))}"` : "";
        const inner = this.write(tok.tokens);
        // A link around nothing visible would leave no trace in the document.
        if (!showsSomething(inner)) return rawInlineHtml(tok.raw);
        return `<a href="${escAttr(href)}"${title}>${inner}</a>`;
      }
      case "image": {
        const title = tok.title ? ` title="${escAttr(String(tok.title))}"` : "";
        return `<img src="${escAttr(stripAngles(String(tok.href)))}" alt="${escAttr(String(tok.text ?? ""))}"${title}>`;
      }
      case "br":
        return "<br>";
      case "wikilink":
        return `<span data-type="wikilink" data-target="${escAttr(tok.target)}" data-heading="${escAttr(tok.heading)}" data-alias="${escAttr(tok.alias)}"></span>`;
      case "mathInline":
        return `<span data-type="math-inline" data-latex="${escAttr(tok.latex)}"></span>`;
      case "rawInline":
        return rawInlineHtml(tok.raw);
      case "html":
        return paired ? this.html(tok.raw) : this.lone(tok.raw);
      default:
        return tok.tokens?.length ? this.write(tok.tokens) : escText(String(tok.text ?? ""));
    }
  }

  /** An opening tag of a pair: passed through, or kept raw when it is an anchor the editor may not hold. */
  private html(raw: string): string {
    if (tagOf(raw)?.name !== "a") return raw;
    const href = /\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(raw);
    const value = href ? (href[1] ?? href[2] ?? href[3]) : null;
    return value !== null && isAllowedHref(decodeEntities(value)) ? raw : rawInlineHtml(raw);
  }

  /** A tag without a partner in its run: only a line break or an image can stand alone. */
  private lone(raw: string): string {
    const tag = tagOf(raw);
    return tag && !tag.closing && kVoidTags.has(tag.name) ? raw : rawInlineHtml(raw);
  }
}

function inlineHtml(tokens: Token[] | undefined): string {
  return new InlineWriter().write(tokens);
}

function onlyImage(tokens: Token[] | undefined): Token | null {
  const rest = (tokens ?? []).filter((t) => !(t.type === "text" && !/\S/.test(String((t as Tokens.Text).text))));
  return rest.length === 1 && rest[0].type === "image" ? rest[0] : null;
}

const kCalloutMarker = /^\s*\[!([A-Za-z][A-Za-z-]*)\]([+-])?(?:$|[ \t]+([\s\S]*))$/;

function calloutHtml(token: Tokens.Blockquote, children: string): string | null {
  if (!children.startsWith("<p>")) return null;
  const close = children.indexOf("</p>");
  const inner = children.slice(3, close);
  const rest = children.slice(close + 4);
  const brk = /\n|<br\s*\/?>/i.exec(inner);
  const markerLine = brk ? inner.slice(0, brk.index) : inner;
  const after = brk ? inner.slice(brk.index + brk[0].length) : "";
  const m = kCalloutMarker.exec(markerLine);
  if (!m) return null;
  // The title is taken from the note's own characters, not from the converted HTML.
  const sourceLine = (token.raw.split("\n")[0] ?? "").replace(/^\s*>\s?/, "");
  const sm = kCalloutMarker.exec(sourceLine);
  const title = (sm?.[3] ?? decodeEntities(m[3] ?? "")).trim();
  let attrs = ` data-type="callout" data-callout="${escAttr(m[1].toLowerCase())}"`;
  if (m[2]) attrs += ` data-callout-fold="${m[2]}"`;
  if (title) attrs += ` data-callout-title="${escAttr(title)}"`;
  const bodyText = after.trim();
  let body = (bodyText ? `<p>${bodyText}</p>` : "") + rest;
  if (!body) body = "<p></p>";
  return `<div${attrs}>${body}</div>`;
}

function listHtml(token: Tokens.List): string {
  const first = token.items[0]?.raw.trimStart()[0];
  const bullet = first === "*" || first === "+" || first === "-" ? first : "-";
  const allTasks = token.items.length > 0 && token.items.every((i) => i.task);
  const itemContent = (item: Tokens.ListItem, box: string) => {
    const blocks = item.tokens.filter((t) => t.type !== "space");
    if (!blocks.length) return `<p>${escText(box)}</p>`;
    const html = blocks.map((b) => blockHtml(b)).join("");
    if (!box) return html;
    return html.startsWith("<p>") ? `<p>${escText(box)}${html.slice(3)}` : `<p>${escText(box)}</p>${html}`;
  };
  if (allTasks) {
    let attrs = ` data-type="taskList" data-bullet="${escAttr(bullet)}"`;
    if (token.ordered) {
      const start = typeof token.start === "number" ? token.start : 1;
      const delim = /^\s*\d+([.)])/.exec(token.items[0].raw)?.[1] ?? ".";
      attrs += ` data-ordered="true" data-start="${start}" data-delim="${delim}"`;
    }
    const items = token.items.map((i) => `<li data-type="taskItem" data-checked="${i.checked ? "true" : "false"}"><div>${itemContent(i, "")}</div></li>`);
    return `<ul${attrs}>${items.join("")}</ul>`;
  }
  const items = token.items.map((i) => `<li>${itemContent(i, i.task ? (i.checked ? "[x] " : "[ ] ") : "")}</li>`).join("");
  if (token.ordered) {
    const start = typeof token.start === "number" ? token.start : 1;
    return `<ol${start !== 1 ? ` start="${start}"` : ""}>${items}</ol>`;
  }
  return `<ul data-bullet="${escAttr(bullet)}">${items}</ul>`;
}

/** The number of cells of a table row as written: the pipes that no backslash escapes, outer ones aside. */
function cellCount(line: string): number {
  const l = line.trim();
  let pipes = 0;
  let slashes = 0;
  for (let i = 0; i < l.length; i++) {
    if (l[i] === "|" && slashes % 2 === 0 && i > 0 && i < l.length - 1) pipes++;
    slashes = l[i] === "\\" ? slashes + 1 : 0;
  }
  return pipes + 1;
}

function tableHtml(token: Tokens.Table): string | null {
  // The Markdown reader ignores cells beyond the header's count; the table stays as source so
  // that they are not lost.
  const rowLines = token.raw.split("\n").slice(2).filter((l) => l.trim() !== "");
  if (rowLines.some((l) => cellCount(l) > token.header.length)) return null;
  const cell = (tag: string, c: Tokens.TableCell, align: string | null) => {
    const a = align ? ` align="${align}" style="text-align: ${align}"` : "";
    return `<${tag}${a}>${inlineHtml(c.tokens)}</${tag}>`;
  };
  const head = token.header.map((c, i) => cell("th", c, token.align[i] ?? null)).join("");
  const rows = token.rows.map((r) => `<tr>${r.map((c, i) => cell("td", c, token.align[i] ?? null)).join("")}</tr>`).join("");
  return `<table><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table>`;
}

function blockHtml(token: Token): string {
  const tok = token as Tokens.Generic;
  switch (token.type) {
    case "space":
      return "";
    case "hr":
      return "<hr>";
    case "heading":
      return `<h${tok.depth}>${inlineHtml(tok.tokens)}</h${tok.depth}>`;
    case "paragraph": {
      // A paragraph holding only an image is the image, inside containers too: the image is a
      // block, and a paragraph around it would be split into an empty one and the image.
      const image = onlyImage(tok.tokens);
      return image ? inlineHtml([image]) : `<p>${inlineHtml(tok.tokens)}</p>`;
    }
    case "blockquote": {
      const children = (tok.tokens as Token[]).map((c) => blockHtml(c)).join("");
      return calloutHtml(token as Tokens.Blockquote, children) ?? `<blockquote>${children}</blockquote>`;
    }
    case "code": {
      const lang = String(tok.lang ?? "").trim().split(/\s+/)[0] ?? "";
      const text = String(tok.text);
      if (lang === "korvane-ink") return `<div data-type="ink-block" data-raw="${escAttr(text)}"></div>`;
      const info = /^ {0,3}(?:`{3,}|~{3,})([^\n]*)/.exec(tok.raw)?.[1].trim() ?? "";
      const infoAttr = info ? ` data-info="${escAttr(info)}"` : "";
      if (lang) {
        const l = escAttr(lang);
        return `<pre data-language="${l}" class="language-${l}"${infoAttr}><code class="language-${l}">${escText(text)}</code></pre>`;
      }
      return `<pre${infoAttr}><code>${escText(text)}</code></pre>`;
    }
    case "list":
      return listHtml(token as Tokens.List);
    case "table":
      return tableHtml(token as Tokens.Table) ?? rawBlockHtml(tok.raw);
    case "mathBlock":
      return `<div data-type="math-block" data-latex="${escAttr(tok.latex)}"></div>`;
    case "text": {
      const image = onlyImage(tok.tokens);
      if (image) return inlineHtml([image]);
      return `<p>${tok.tokens?.length ? inlineHtml(tok.tokens) : escText(String(tok.text))}</p>`;
    }
    default:
      return rawBlockHtml(tok.raw);
  }
}

/** A run of image lines in one paragraph becomes one image block per line. */
function splitImageParagraphs(tokens: Token[]): Token[] {
  return tokens.flatMap((t) => {
    if (t.type !== "paragraph") return [t];
    const images = (t.tokens ?? []).filter((c) => c.type === "image");
    if (images.length < 2) return [t];
    const lines = t.raw.match(/[^\n]*\n|[^\n]+$/g) ?? [];
    const nonEmpty = lines.filter((l) => l.trim() !== "");
    if (nonEmpty.length !== lines.length || lines.length !== images.length) return [t];
    if (!lines.every((l, i) => l.trim() === images[i].raw.trim())) return [t];
    return lines.map((l, i) => ({ type: "paragraph", raw: l, text: l.trim(), tokens: [images[i]] }) as Token);
  });
}

function parseHtml(parser: PmDOMParser, html: string): JSONContent[] {
  const body = new window.DOMParser().parseFromString(`<body>${html}</body>`, "text/html").body;
  return (parser.parse(body).toJSON() as JSONContent).content ?? [];
}

const emptyParagraph = (): JSONContent => ({ type: "paragraph" });

/**
 * The note as one raw block of its body, for a text too costly to read: built straight as the
 * document, since a trip through HTML costs more than the rest of showing it.
 */
function shownAsSource(parsed: Omit<ParsedNote, "doc" | "source">, lfBody: string, schema: Schema): ParsedNote {
  let doc: JSONContent = { type: "doc", content: [{ type: "rawBlock", attrs: { source: withoutTrailingLineEnds(lfBody) } }] };
  try {
    doc = PmNode.fromJSON(schema, doc).toJSON() as JSONContent;
  } catch {
    // The JSON as built stands.
  }
  return { ...parsed, doc, source: { lead: "", blocks: [readBlock(lfBody, doc.content![0])] } };
}

export function markdownToDocument(text: string, extensions: AnyExtension[]): ParsedNote {
  const { data, frontmatterBlock, body } = splitFrontmatter(text);
  const lfBody = body.replace(/\r\n/g, "\n");
  // The look at the text comes first: on a costly one, re-indenting its lines costs the most.
  const costly = tooCostlyToRead(lfBody);
  const lexed = costly ? lfBody : reindentListContinuations(lfBody);
  let read: Token[] | null = null;
  try {
    // Lines moved right may nest deeper: a text re-indented is looked at again.
    if (!costly) read = readNote(lexed, { looked: lexed === lfBody });
  } catch {
    read = null;
  }
  if (!read) return shownAsSource({ data, frontmatterBlock, body }, lfBody, schemaFor(extensions).schema);
  const tokens = splitImageParagraphs(read);
  const spanMap = buildSourceMap(tokens, lexed, lfBody);
  const blocks = spanMap
    ? spanMap.spans.map((s) => ({ token: s.token, source: s.raw }))
    : tokens.filter((t) => t.type !== "space").map((t) => ({ token: t, source: t.raw }));

  const { schema, parser } = schemaFor(extensions);
  const asSource = blocks.map(({ token }) => tooLargeToDraw(token) || Boolean(spanMap && (token.type === "html" || token.type === "def")));
  // A block shown as its source goes through the HTML as an empty raw block and gets its text
  // after: that text may run to hundreds of kilobytes, which escaping and parsing cost dearly.
  const fragments = blocks.map(({ token }, i) => (asSource[i] ? rawBlockHtml("") : blockHtml(token)));
  const rawNode = (source: string): JSONContent => ({ type: "rawBlock", attrs: { source: withoutTrailingLineEnds(source) } });
  let nodes = parseHtml(parser, fragments.join(""));
  // A paragraph that came out empty from text the editor cannot show keeps that text as source.
  const keepSource = (node: JSONContent, source: string) =>
    node.type === "paragraph" && !node.content?.length && /\S/.test(source) ? (parseHtml(parser, rawBlockHtml(source))[0] ?? node) : node;
  if (nodes.length === blocks.length) nodes = nodes.map((n, i) => (asSource[i] ? rawNode(blocks[i].source) : keepSource(n, blocks[i].source)));
  else {
    nodes = blocks.map(({ source }, i) => {
      if (asSource[i]) return rawNode(source);
      const one = parseHtml(parser, fragments[i]);
      if (one.length === 1) return keepSource(one[0], source);
      const raw = parseHtml(parser, rawBlockHtml(source));
      return raw.length === 1 ? raw[0] : emptyParagraph();
    });
  }

  let doc: JSONContent = { type: "doc", content: nodes.length ? nodes : [emptyParagraph()] };
  try {
    doc = PmNode.fromJSON(schema, doc).toJSON() as JSONContent;
  } catch {
    // The JSON as built stands.
  }
  const content = doc.content ?? [];
  let source: SourceMap | null = null;
  if (spanMap && nodes.length === spanMap.spans.length && nodes.length > 0 && content.length === nodes.length) {
    source = {
      lead: spanMap.lead,
      blocks: spanMap.spans.map((s, i) => readBlock(s.raw, content[i])),
    };
  }
  return { data, frontmatterBlock, body, doc, source };
}
