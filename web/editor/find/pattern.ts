import { escapeRegExp as escapeLiteral } from "../../app/model/literalPattern";

// Find patterns shared by the note's find bar and the other searches of the interface: building
// the regular expression from a query and its options, collecting matches in a text, and the
// text that replaces one match.

export interface FindOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
}

export interface Match {
  from: number;
  to: number;
}

export interface FindPattern {
  pattern: RegExp | null;
  error: string | null;
}

export interface MatchList {
  matches: Match[];
  /** More matches exist than the list holds. */
  capped: boolean;
}

export const kMatchLimit = 5000;
/** Stands for inline content that is not text (links, math, breaks) in searched text. */
export const kObjectChar = "\uFFFC";

export const defaultFindOptions: FindOptions = { caseSensitive: false, wholeWord: false, regex: false };


function compile(source: string, flags: string): RegExp | Error {
  try {
    return new RegExp(source, flags);
  } catch (error) {
    return error instanceof Error ? error : new Error(String(error));
  }
}

export function buildFindPattern(query: string, options: FindOptions): FindPattern {
  if (!query) return { pattern: null, error: null };
  const source = options.regex ? query : escapeLiteral(query);
  const flags = options.caseSensitive ? "g" : "gi";
  // Unicode mode first, so that whole words know letters beyond ASCII; a user's expression
  // written for the older syntax (e.g. "\-" outside a class) still gets a second chance.
  const attempts: [string, string][] = [
    [options.wholeWord ? `(?<![\\p{L}\\p{M}\\p{N}_])(?:${source})(?![\\p{L}\\p{M}\\p{N}_])` : source, flags + "u"],
  ];
  if (options.regex) attempts.push([options.wholeWord ? `(?<!\\w)(?:${source})(?!\\w)` : source, flags]);
  let last: Error | null = null;
  for (const [src, fl] of attempts) {
    const result = compile(src, fl);
    if (result instanceof RegExp) return { pattern: result, error: null };
    last = result;
  }
  const message = (last?.message ?? "").replace(/^invalid regular expression:\s*/i, "");
  return { pattern: null, error: message || "Invalid pattern" };
}

/**
 * The matches of `pattern` in `text`, at most `limit` of them. Empty matches are stepped over,
 * and a match holding non-text content is skipped: it would span a link or a formula.
 */
export function findMatchesInText(text: string, pattern: RegExp, limit = kMatchLimit): Match[] {
  const re = new RegExp(pattern.source, pattern.flags.includes("g") ? pattern.flags : pattern.flags + "g");
  const matches: Match[] = [];
  re.lastIndex = 0;
  while (matches.length < limit) {
    const m = re.exec(text);
    if (!m) break;
    if (m[0].length === 0) {
      const code = text.codePointAt(m.index) ?? 0;
      re.lastIndex = m.index + (code > 0xffff && re.unicode ? 2 : 1);
      if (re.lastIndex > text.length) break;
      continue;
    }
    if (!m[0].includes(kObjectChar)) matches.push({ from: m.index, to: m.index + m[0].length });
  }
  return matches;
}

/**
 * The matches of a text up to the match limit. One more is collected than is kept, so that
 * exactly the limit is told apart from more than it.
 */
export function searchText(text: string, pattern: RegExp): MatchList {
  const matches = findMatchesInText(text, pattern, kMatchLimit + 1);
  const capped = matches.length > kMatchLimit;
  if (capped) matches.length = kMatchLimit;
  return { matches, capped };
}

export function replacementFor(matched: string, pattern: RegExp, replacement: string, regex: boolean): string {
  if (!regex) return replacement;
  const single = new RegExp(pattern.source, pattern.flags.replace("g", ""));
  const out = matched.replace(single, replacement);
  // The match's context (a look-behind, say) may lie outside the matched text on its own.
  if (out === matched && !single.test(matched)) return replacement;
  return out;
}

/** Index of the first match ending after `position`; 0 when none does; −1 without matches. */
export function firstMatchAfter(matches: readonly Match[], position: number): number {
  if (!matches.length) return -1;
  const i = matches.findIndex((m) => m.to > position);
  return i < 0 ? 0 : i;
}

/** The index one step on from `current` in a ring of `count` matches. */
export function stepIndex(current: number, direction: 1 | -1, count: number): number {
  if (count <= 0) return -1;
  const c = current >= 0 ? current : direction > 0 ? -1 : 0;
  return (((c + direction) % count) + count) % count;
}
