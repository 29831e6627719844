import { Lexer, Marked, Tokenizer, type Token, type TokenizerExtension, type TokenizerThis, type Tokens, type TokensList } from "marked";
import { LexerRun, nextIn, runOf } from "./lexerRun";
import { tooCostlyToRead } from "./overNested";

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

/** Thrown when reading a text takes far longer than its size says. */
class ReadingTooLong extends Error {}

/**
 * Time for reading a text, beyond which it is shown as its source: several times what reading
 * any note written by hand takes, so that only a text of a shape no check foresaw runs into it.
 */
export const lexBudget = { baseMs: 1000, msPerKiB: 4 };

// Tried before every other rule at each step of the reader, to look at the clock now and then.
const kBudgetRules: TokenizerExtension[] = (["block", "inline"] as const).map((level) => ({
  name: `${level}Budget`,
  level,
  tokenizer(this: TokenizerThis) {
    (this.lexer as NoteLexer).spend();
    return undefined;
  },
}));

const emStrong = Tokenizer.prototype.emStrong;

// marked tries the extensions of one level last-registered first, hence the reversed order.
const markdown = new Marked({
  gfm: true,
  breaks: false,
  extensions: [highlight, wikilink, rawInline, mathInline, imageWithSpaces, mathBlock, ...kBudgetRules],
  tokenizer: {
    // The emphasis rule reads the run as masked in one pass (see maskedRun).
    emStrong(src, _masked, prevChar) {
      return emStrong.call(this, src, (this.lexer as NoteLexer).maskedFor(src), prevChar);
    },
  },
});

type InlineRules = Tokenizer["rules"]["inline"];

/**
 * A pattern whose search finds nothing and whose replacement works as the pattern's own: marked
 * masks a run by searching it with these, which is left to `maskedRun`.
 */
function searchesNothing(pattern: RegExp): RegExp {
  return { exec: () => null, [Symbol.replace]: (text: string, by: string) => text.replace(pattern, by) } as unknown as RegExp;
}

/**
 * The run as marked's emphasis rule reads it: escapes, and then code spans, links and tags,
 * masked so that no delimiter inside them counts. marked builds it anew for each thing it masks,
 * which takes the square of a paragraph holding thousands of them; here it takes one pass.
 * Every mask is as long as what it hides, so positions in the run stay where they are.
 */
function maskedRun(rules: InlineRules, src: string, links: Set<string>): string {
  const hide = (m: string) => `[${"a".repeat(m.length - 2)}]`;
  let masked = src;
  if (links.size) masked = masked.replace(rules.reflinkSearch, (m) => (links.has(m.slice(m.lastIndexOf("[") + 1, -1)) ? hide(m) : m));
  return escapesMasked(masked, rules.anyPunctuation).replace(rules.blockSkip, hide);
}

/**
 * Every escape of `text` as "++", found as marked finds them: it searches its masked text on from
 * where the escape ended in the text before, which after an escape of a character beyond the
 * 16-bit range (three units masked by two) is one unit further on.
 */
function escapesMasked(text: string, escape: RegExp): string {
  const parts: string[] = [];
  let from = 0;
  escape.lastIndex = 0;
  for (let m = escape.exec(text); m; m = escape.exec(text)) {
    parts.push(text.slice(from, m.index), "++");
    from = m.index + m[0].length;
    escape.lastIndex = from + m[0].length - 2;
  }
  parts.push(text.slice(from));
  return parts.join("");
}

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

/** The rules marked reads with, but for the masking that `maskedRun` does instead. */
function noteRules(rules: Tokenizer["rules"]): Tokenizer["rules"] {
  const inline = {
    ...rules.inline,
    reflinkSearch: searchesNothing(rules.inline.reflinkSearch),
    anyPunctuation: searchesNothing(rules.inline.anyPunctuation),
    blockSkip: searchesNothing(rules.inline.blockSkip),
  };
  return { ...rules, inline };
}

const kRules = new WeakMap<InlineRules, { note: Tokenizer["rules"]; own: InlineRules }>();

/**
 * marked lists every definition of the note for each inline run it reads, which grows with the
 * square of the note when it has many; each run here sees only the definitions it names.
 */
class NoteLexer extends Lexer {
  // Definitions are only ever added, so once some are known that stays true.
  private hasLinks = false;
  /** The runs being read, innermost last. */
  readonly runs: LexerRun[] = [];
  /** marked's own inline rules, for masking runs. */
  private readonly ownRules: InlineRules;
  private readonly masks = new WeakMap<LexerRun, string>();
  private steps = 0;
  private deadline = Infinity;

  constructor(options: ConstructorParameters<typeof Lexer>[0]) {
    super(options);
    // marked hands its tokenizer the rules for this lexer as it is made.
    const tokenizer = (this as unknown as { tokenizer: Tokenizer }).tokenizer;
    const own = tokenizer.rules.inline;
    let rules = kRules.get(own);
    if (!rules) kRules.set(own, (rules = { note: noteRules(tokenizer.rules), own }));
    tokenizer.rules = rules.note;
    this.ownRules = own;
  }

  /** Reads `text` within `budgetMs`, or throws ReadingTooLong. */
  lexWithin(text: string, budgetMs: number): TokensList {
    this.deadline = performance.now() + budgetMs;
    return this.lex(text);
  }

  /** One step of the reader: now and then it looks whether its time is spent. */
  spend(): void {
    if ((++this.steps & 127) === 0 && performance.now() > this.deadline) throw new ReadingTooLong();
  }

  /** The masked text of the inline run that `src` is the tail of (marked reads its tail). */
  maskedFor(src: string): string {
    const links = () => new Set(Object.keys(this.tokens.links));
    const run = runOf(this, src);
    if (!run) return maskedRun(this.ownRules, src, links());
    let masked = this.masks.get(run);
    if (masked === undefined) this.masks.set(run, (masked = maskedRun(this.ownRules, run.text, links())));
    return masked;
  }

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

/**
 * The tokens of a note's text; null when reading it would take far longer than its size says,
 * which one look at the text tells (`looked`: the caller has looked), or failing that the time
 * spent reading it.
 */
export function readNote(text: string, { looked = false } = {}): Token[] | null {
  if (!looked && tooCostlyToRead(text)) return null;
  try {
    return new NoteLexer(markdown.defaults).lexWithin(text, lexBudget.baseMs + (lexBudget.msPerKiB * text.length) / 1024);
  } catch (error) {
    if (error instanceof ReadingTooLong) return null;
    throw error;
  }
}

/** The tokens of a text; one too costly to read is one HTML block of it, shown as its text. */
export function markdownLexer(text: string): Token[] {
  return readNote(text) ?? [{ type: "html", block: true, pre: false, raw: text, text } as Token];
}

export { kMathInline };
export type { Token, Tokens };
