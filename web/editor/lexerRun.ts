// The note lexer reads one run of text at a time (the blocks of a container, the inline content
// of a block) and asks at every step where something could next begin. Searching the rest of the
// run for that at each step costs the square of the run; the run remembers each answer instead,
// and an answer stays good until the step passes it.

type Needle = string | RegExp;

interface Answer {
  from: number;
  at: number;
}

export class LexerRun {
  private readonly answers = new Map<unknown, Answer>();

  constructor(readonly text: string) {}

  /** Where in the run `rest`, a tail of it, begins. */
  offsetOf(rest: string): number {
    return this.text.length - rest.length;
  }

  /** The first place at or after `from` where `needle` occurs in the run, or -1. */
  next(needle: Needle, from: number): number {
    return this.first(needle, from, () => searchFrom(this.text, needle, from));
  }

  /**
   * The first place at or after `from` that `find` finds, `key` naming what it looks for: it must
   * give the first such place at or after any start, so that an answer holds for every start
   * between the one asked and the place found.
   */
  first(key: unknown, from: number, find: () => number): number {
    const known = this.answers.get(key);
    if (known && known.from <= from && (known.at < 0 || known.at >= from)) return known.at;
    const at = find();
    this.answers.set(key, { from, at });
    return at;
  }
}

/** The first place at or after `from` where `needle` occurs in `text`, or -1; a pattern must be global. */
export function searchFrom(text: string, needle: Needle, from: number): number {
  if (typeof needle === "string") return text.indexOf(needle, from);
  needle.lastIndex = from;
  return needle.exec(text)?.index ?? -1;
}

interface RunLexer {
  runs: LexerRun[];
}

/** Where `needle` next occurs in `rest` at or after `from`, or -1, through the run it is a tail of. */
export function nextIn(lexer: unknown, rest: string, needle: Needle, from = 0): number {
  const run = runOf(lexer, rest);
  if (!run) return searchFrom(rest, needle, from);
  const offset = run.offsetOf(rest);
  const at = run.next(needle, offset + from);
  return at < 0 ? -1 : at - offset;
}

/**
 * The run that `rest` is the tail of, for a rule of the lexer `lexer`; null when the text is no
 * tail of the run being read, so that the rule searches the plain way.
 */
export function runOf(lexer: unknown, rest: string): LexerRun | null {
  const run = (lexer as Partial<RunLexer> | undefined)?.runs?.at(-1);
  if (!run || run.text.length < rest.length) return null;
  // A cheap check that catches a text from elsewhere in most cases.
  return rest === "" || run.text.charCodeAt(run.text.length - 1) === rest.charCodeAt(rest.length - 1) ? run : null;
}
