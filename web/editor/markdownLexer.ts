import { Lexer, Marked, type Token, type TokenizerExtension, type Tokens } from "marked";

// marked with the note dialect's own rules: display and inline math, highlights, wiki links,
// embeds and footnote references kept raw, and images whose destination holds spaces.

const kMathBlockMulti = /^\$\$[ \t]*\n([\s\S]*?)\n[ \t]*\$\$[ \t]*(?:\n|$)/;
const kMathBlockLine = /^\$\$([^\n]+?)\$\$[ \t]*(?:\n|$)/;
const kImageWithSpaces = /^!\[([^\]]*)\]\(([^)]+)\)/;
const kMathInline =
  /^\$((?:\\[\s\S]|[^\s$\\])(?:(?:\\[\s\S]|[^$\n\\])*?(?:\\[^\s]|[^\s$\\]))?)\$(?!\d)/;
const kEmbed = /^!\[\[[^\]\n]+\]\]/;
const kFootnoteRef = /^\[\^[^\]\s]+\]/;
const kWikiLink = /^\[\[([^[\]|#\n]+?)(?:#([^[\]|\n]+?))?(?:\|([^[\]\n]+?))?\]\]/;
const kHighlight = /^==([^\s=](?:[^=\n]*?[^\s=])?)==/;

const kMathBlockAt = [kMathBlockMulti, kMathBlockLine].map((re) => new RegExp(re.source.slice(1), "y"));

/**
 * The first "$$" from which a display formula really reads. marked cuts a paragraph at this
 * hint and glues the pieces back with an extra line break when no block follows, which would
 * break the paragraph's source text, so positions where no formula starts are skipped.
 */
function nextMathBlock(src: string): number | undefined {
  for (let i = src.indexOf("$$"); i >= 0; i = src.indexOf("$$", i + 1)) {
    for (const re of kMathBlockAt) {
      re.lastIndex = i;
      if (re.test(src)) return i;
    }
  }
  return undefined;
}

function firstIndex(src: string, ...needles: string[]): number | undefined {
  let best = -1;
  for (const n of needles) {
    const i = src.indexOf(n);
    if (i >= 0 && (best < 0 || i < best)) best = i;
  }
  return best >= 0 ? best : undefined;
}

const mathBlock: TokenizerExtension = {
  name: "mathBlock",
  level: "block",
  start: nextMathBlock,
  tokenizer(src) {
    const multi = kMathBlockMulti.exec(src);
    if (multi) return { type: "mathBlock", raw: multi[0], latex: multi[1] };
    const line = kMathBlockLine.exec(src);
    if (line) return { type: "mathBlock", raw: line[0], latex: line[1].trim() };
    return undefined;
  },
};

const imageWithSpaces: TokenizerExtension = {
  name: "imageWithSpaces",
  level: "inline",
  start: (src) => firstIndex(src, "!["),
  tokenizer(src) {
    const m = kImageWithSpaces.exec(src);
    if (!m) return undefined;
    const dest = m[2];
    if (dest.trim().startsWith("<") || /"\s*$/.test(dest)) return undefined;
    return { type: "image", raw: m[0], text: m[1], href: dest, title: null };
  },
};

const mathInline: TokenizerExtension = {
  name: "mathInline",
  level: "inline",
  start: (src) => firstIndex(src, "$"),
  tokenizer(src) {
    if (src.startsWith("$$")) return undefined;
    const m = kMathInline.exec(src);
    return m ? { type: "mathInline", raw: m[0], latex: m[1] } : undefined;
  },
};

const rawInline: TokenizerExtension = {
  name: "rawInline",
  level: "inline",
  start: (src) => firstIndex(src, "![[", "[^"),
  tokenizer(src) {
    const m = kEmbed.exec(src) ?? kFootnoteRef.exec(src);
    return m ? { type: "rawInline", raw: m[0], source: m[0] } : undefined;
  },
};

const wikilink: TokenizerExtension = {
  name: "wikilink",
  level: "inline",
  start: (src) => firstIndex(src, "[["),
  tokenizer(src) {
    const m = kWikiLink.exec(src);
    if (!m) return undefined;
    return {
      type: "wikilink",
      raw: m[0],
      target: m[1].trim(),
      heading: (m[2] ?? "").trim(),
      alias: (m[3] ?? "").trim(),
    };
  },
};

const highlight: TokenizerExtension = {
  name: "highlight",
  level: "inline",
  start: (src) => firstIndex(src, "=="),
  tokenizer(src) {
    const m = kHighlight.exec(src);
    if (!m) return undefined;
    return { type: "highlight", raw: m[0], text: m[1], tokens: this.lexer.inlineTokens(m[1]) };
  },
};

// marked tries the extensions of one level last-registered first, hence the reversed order.
const markdown = new Marked({
  gfm: true,
  breaks: false,
  extensions: [highlight, wikilink, rawInline, mathInline, imageWithSpaces, mathBlock],
});

type Links = Tokens.Generic["links"] & Record<string, unknown>;

const kBracketed = /\[((?:\\.|[^[\]\\])+)\]/y;

/**
 * The reference definitions a text could name. A label never holds an unescaped bracket, so
 * every label looked up (or masked) in the text is the content of one bracket pair in it.
 */
function linksNamedIn(src: string, all: Links): Links {
  const some = Object.create(null) as Links;
  for (let i = src.indexOf("["); i >= 0; i = src.indexOf("[", i + 1)) {
    kBracketed.lastIndex = i;
    const m = kBracketed.exec(src);
    if (!m) continue;
    const label = m[1];
    for (const key of [label, label.toLowerCase(), label.replace(/\s+/g, " ").toLowerCase()]) {
      if (key in all) some[key] = all[key];
    }
  }
  return some;
}

/**
 * marked lists every definition of the note for each inline run it reads, which grows with the
 * square of the note when it has many; each run here sees only the definitions it names.
 */
class NoteLexer extends Lexer {
  // Definitions are only ever added, so once some are known that stays true.
  private hasLinks = false;

  override inlineTokens(src: string, tokens: Token[] = []): Token[] {
    const all = this.tokens.links as Links;
    if (!this.hasLinks) {
      for (const _ in all) {
        this.hasLinks = true;
        break;
      }
      if (!this.hasLinks) return super.inlineTokens(src, tokens);
    }
    this.tokens.links = linksNamedIn(src, all);
    try {
      return super.inlineTokens(src, tokens);
    } finally {
      this.tokens.links = all;
    }
  }
}

export function markdownLexer(text: string): Token[] {
  return new NoteLexer(markdown.defaults).lex(text);
}

export { kMathInline };
export type { Token, Tokens };
