import { Lexer, Marked, type Token, type TokenizerExtension, type TokenizerThis, type Tokens, type TokensList } from "marked";
import { LexerRun, nextIn, runOf } from "./lexerRun";

// marked with the note dialect's own rules: display and inline math, highlights, wiki links,
// embeds and footnote references kept raw, and images whose destination holds spaces.

const kMathBlockMulti = /^\$\$[ \t]*\n([\s\S]*?)\n[ \t]*\$\$[ \t]*(?:\n|$)/;
const kMathBlockLine = /^\$\$([^\n]+?)\$\$[ \t]*(?:\n|$)/;
const kMathInline =
  /^\$((?:\\[\s\S]|[^\s$\\])(?:(?:\\[\s\S]|[^$\n\\])*?(?:\\[^\s]|[^\s$\\]))?)\$(?!\d)/;
const kWikiLink = /^\[\[([^[\]|#\n]+?)(?:#([^[\]|\n]+?))?(?:\|([^[\]\n]+?))?\]\]/;
const kHighlight = /^==([^\s=](?:[^=\n]*?[^\s=])?)==/;

const kMathBlockAt = [kMathBlockMulti, kMathBlockLine].map((re) => new RegExp(re.source.slice(1), "y"));
const kSpace = /\s/g;
const kFormulaStart = Symbol("formula start");

function readsFormulaAt(text: string, i: number): boolean {
  for (const re of kMathBlockAt) {
    re.lastIndex = i;
    if (re.test(text)) return true;
  }
  return false;
}

/**
 * The first "$$" from which a display formula really reads. marked cuts a paragraph at this
 * hint and glues the pieces back with an extra line break when no block follows, which would
 * break the paragraph's source text, so positions where no formula starts are skipped.
 */
function nextMathBlock(this: TokenizerThis, src: string): number | undefined {
  const find = (text: string, from: number) => {
    for (let i = text.indexOf("$$", from); i >= 0; i = text.indexOf("$$", i + 1)) if (readsFormulaAt(text, i)) return i;
    return -1;
  };
  const run = runOf(this.lexer, src);
  if (!run) return orNone(find(src, 0));
  const offset = run.offsetOf(src);
  const at = run.first(kFormulaStart, offset, () => find(run.text, offset));
  return at < 0 ? undefined : at - offset;
}

const orNone = (i: number) => (i >= 0 ? i : undefined);

/** The first of `needles` in `src`, through the run the lexer `lexer` reads. */
function firstIndex(lexer: unknown, src: string, ...needles: string[]): number | undefined {
  let best = -1;
  for (const n of needles) {
    const i = nextIn(lexer, src, n);
    if (i >= 0 && (best < 0 || i < best)) best = i;
  }
  return orNone(best);
}

const mathBlock: TokenizerExtension = {
  name: "mathBlock",
  level: "block",
  start: nextMathBlock,
  tokenizer(src) {
    if (!src.startsWith("$$")) return undefined;
    const multi = kMathBlockMulti.exec(src);
    if (multi) return { type: "mathBlock", raw: multi[0], latex: multi[1] };
    const line = kMathBlockLine.exec(src);
    if (line) return { type: "mathBlock", raw: line[0], latex: line[1].trim() };
    return undefined;
  },
};

// The rules below find their closing brackets through the run: a pattern scanning to the next
// "]" from every "![" of a long paragraph read it again for each.
const imageWithSpaces: TokenizerExtension = {
  name: "imageWithSpaces",
  level: "inline",
  start(src) {
    return firstIndex(this.lexer, src, "![");
  },
  tokenizer(src) {
    if (!src.startsWith("![")) return undefined;
    const altEnd = nextIn(this.lexer, src, "]", 2);
    if (altEnd < 0 || src[altEnd + 1] !== "(") return undefined;
    const destEnd = nextIn(this.lexer, src, ")", altEnd + 2);
    if (destEnd <= altEnd + 2) return undefined;
    const dest = src.slice(altEnd + 2, destEnd);
    if (dest.trim().startsWith("<") || /"\s*$/.test(dest)) return undefined;
    return { type: "image", raw: src.slice(0, destEnd + 1), text: src.slice(2, altEnd), href: dest, title: null };
  },
};

const mathInline: TokenizerExtension = {
  name: "mathInline",
  level: "inline",
  start(src) {
    return firstIndex(this.lexer, src, "$");
  },
  tokenizer(src) {
    if (src.startsWith("$$")) return undefined;
    const m = kMathInline.exec(src);
    return m ? { type: "mathInline", raw: m[0], latex: m[1] } : undefined;
  },
};

/** An embed: "![[", anything but "]" and line breaks, "]]"; its length, or 0. */
function embedLength(lexer: unknown, src: string): number {
  if (!src.startsWith("![[")) return 0;
  const close = nextIn(lexer, src, "]", 3);
  const line = nextIn(lexer, src, "\n", 3);
  return close > 3 && (line < 0 || line > close) && src[close + 1] === "]" ? close + 2 : 0;
}

/** A footnote reference: "[^", anything but "]" and white space, "]"; its length, or 0. */
function footnoteLength(lexer: unknown, src: string): number {
  if (!src.startsWith("[^")) return 0;
  const close = nextIn(lexer, src, "]", 2);
  const space = nextIn(lexer, src, kSpace, 2);
  return close > 2 && (space < 0 || space > close) ? close + 1 : 0;
}

const rawInline: TokenizerExtension = {
  name: "rawInline",
  level: "inline",
  start(src) {
    return firstIndex(this.lexer, src, "![[", "[^");
  },
  tokenizer(src) {
    const length = embedLength(this.lexer, src) || footnoteLength(this.lexer, src);
    if (!length) return undefined;
    const raw = src.slice(0, length);
    return { type: "rawInline", raw, source: raw };
  },
};

const wikilink: TokenizerExtension = {
  name: "wikilink",
  level: "inline",
  start(src) {
    return firstIndex(this.lexer, src, "[[");
  },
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
  start(src) {
    return firstIndex(this.lexer, src, "==");
  },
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
  /** The runs being read, innermost last. */
  readonly runs: LexerRun[] = [];

  override blockTokens(src: string, tokens?: Token[], lastParagraphClipped?: boolean): Token[];
  override blockTokens(src: string, tokens?: TokensList, lastParagraphClipped?: boolean): TokensList;
  override blockTokens(src: string, tokens: Token[] = [], lastParagraphClipped?: boolean) {
    this.runs.push(new LexerRun(src));
    try {
      return super.blockTokens(src, tokens, lastParagraphClipped);
    } finally {
      this.runs.pop();
    }
  }

  override inlineTokens(src: string, tokens: Token[] = []): Token[] {
    this.runs.push(new LexerRun(src));
    try {
      return this.inlineWithLinks(src, tokens);
    } finally {
      this.runs.pop();
    }
  }

  private inlineWithLinks(src: string, tokens: Token[]): Token[] {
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
