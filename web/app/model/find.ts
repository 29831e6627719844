// Matching for the note's find bar: the expression a query and its options make, the matches
// in a text, the replacement of one match, and where to continue from a position.

export interface FindOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
}

export interface FindMatch {
  from: number;
  to: number;
}

/** Stands for embedded content that is not text; a match across it is no match. */
const objectPlaceholder = "\uFFFC";
export const defaultMatchLimit = 5_000;

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");

function compile(pattern: string, flags: string, wholeWord: boolean, word: string): RegExp {
  const wrapped = wholeWord ? `(?<!${word})(?:${pattern})(?!${word})` : pattern;
  return new RegExp(wrapped, flags);
}

export function buildFindRegex(query: string, options: FindOptions): { re: RegExp | null; error: string | null } {
  if (query === "") return { re: null, error: null };
  const pattern = options.regex ? query : escapeRegExp(query);
  const flags = options.caseSensitive ? "g" : "gi";
  let failure: unknown;
  try {
    return { re: compile(pattern, `${flags}u`, options.wholeWord, "[\\p{L}\\p{M}\\p{N}_]"), error: null };
  } catch (error) {
    failure = error;
  }
  // Patterns written for the older syntax (such as "\-" or a lone "{") still work without
  // Unicode matching.
  if (options.regex) {
    try {
      return { re: compile(pattern, flags, options.wholeWord, "\\w"), error: null };
    } catch (error) {
      failure = error;
    }
  }
  const message = (failure instanceof Error ? failure.message : String(failure))
    .replace(/^Invalid regular expression:/, "")
    .trim();
  return { re: null, error: message || "Invalid pattern" };
}

export function findMatches(text: string, re: RegExp | null, limit = defaultMatchLimit): FindMatch[] {
  const matches: FindMatch[] = [];
  if (!re) return matches;
  // A copy, so that the caller's expression keeps its own position.
  const scan = new RegExp(re.source, re.flags.includes("g") ? re.flags : `${re.flags}g`);
  while (matches.length < limit) {
    const match = scan.exec(text);
    if (!match) break;
    if (match[0].length === 0) {
      const code = text.codePointAt(match.index) ?? 0;
      scan.lastIndex = match.index + (scan.unicode && code > 0xffff ? 2 : 1);
      continue;
    }
    if (!match[0].includes(objectPlaceholder)) matches.push({ from: match.index, to: match.index + match[0].length });
  }
  return matches;
}

/** The text that replaces one match; in regex mode group references such as $1 work. */
export function replacementFor(matched: string, re: RegExp, replacement: string, regexMode: boolean): string {
  if (!regexMode) return replacement;
  const single = new RegExp(re.source, re.flags.replace("g", ""));
  // Look-around may need the text around the match; on its own the match then does not match.
  if (!single.test(matched)) return replacement;
  return matched.replace(single, replacement);
}

/** The first match that ends after `position`, wrapping to the first; -1 when there is none. */
export function matchIndexAfter(matches: readonly FindMatch[], position: number): number {
  if (matches.length === 0) return -1;
  const at = matches.findIndex((m) => m.to > position);
  return at < 0 ? 0 : at;
}
