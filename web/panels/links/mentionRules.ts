import { splitFrontmatter } from "../../editor/frontmatter";
import { isLinkableTarget } from "../../app/model/resolver";

// Unlinked mentions: the words that name a note, and the rewrite that turns the first plain
// mention of them in another note into a wiki link.

const kMaxTerms = 6;
const kMinTermLength = 3;

export const stemOf = (rel: string) => (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");

/** The words a note is mentioned by: its title and its file name, when long enough and distinct. */
export function mentionTerms(title: string | null | undefined, rel: string): string[] {
  const terms: string[] = [];
  for (const candidate of [title || stemOf(rel), stemOf(rel)]) {
    const term = candidate.trim();
    if ([...term].length < kMinTermLength) continue;
    if (terms.some((kept) => kept.toLowerCase() === term.toLowerCase())) continue;
    if (terms.length < kMaxTerms) terms.push(term);
  }
  return terms;
}

const blank = (text: string) => " ".repeat(text.length);

/** One line outside fenced code with code, links, tags and addresses blanked out. */
function maskLine(line: string): string {
  let out = "";
  let inCode = false;
  for (const ch of line) {
    if (ch === "`") {
      inCode = !inCode;
      out += " ";
    } else out += inCode ? blank(ch) : ch;
  }
  return out
    .replace(/\[\[.*?\]\]/g, blank)
    .replace(/\[[^\]]*\]\([^)]*\)/g, blank)
    .replace(/^(\s*)(\[[^\]]*\]:.*)$/, (_all, lead: string, rest: string) => lead + blank(rest))
    .replace(/<[A-Za-z/!][^>]*>/g, blank)
    .replace(/(?<![\p{L}\p{N}_])https?:\/\/\S*/giu, blank);
}

/** The body with everything that must never become a link blanked; positions stay where they were. */
export function maskBody(body: string): string {
  const lines = body.split("\n");
  let fence: { char: string; count: number } | null = null;
  return lines
    .map((line) => {
      if (fence) {
        const close = new RegExp(`^\\s*\\${fence.char}{${fence.count},}\\s*$`);
        if (close.test(line.replace(/\r$/, ""))) fence = null;
        return blank(line);
      }
      const open = /^\s*(`{3,}|~{3,})/.exec(line);
      if (open) {
        fence = { char: open[1][0], count: open[1].length };
        return blank(line);
      }
      return maskLine(line);
    })
    .join("\n");
}

/** Lower case that never moves a position: a character whose lower case is longer stays as it is. */
function lowerKeepingLength(text: string): string {
  let out = "";
  for (const ch of text) {
    const lower = ch.toLowerCase();
    out += lower.length === ch.length ? lower : ch;
  }
  return out;
}

const kAlwaysBoundary = /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}\p{Script=Hangul}]/u;
const kWordChar = /[\p{L}\p{N}_]/u;
const isWordChar = (ch: string | undefined) => ch !== undefined && kWordChar.test(ch) && !kAlwaysBoundary.test(ch);

function charBefore(text: string, at: number): string | undefined {
  if (at <= 0) return undefined;
  const low = text.charCodeAt(at - 1);
  const start = low >= 0xdc00 && low <= 0xdfff && at >= 2 ? at - 2 : at - 1;
  return String.fromCodePoint(text.codePointAt(start) as number);
}

function charAt(text: string, at: number): string | undefined {
  return at < text.length ? String.fromCodePoint(text.codePointAt(at) as number) : undefined;
}

function firstMention(haystack: string, term: string): number {
  const first = charAt(term, 0);
  const last = charBefore(term, term.length);
  for (let at = haystack.indexOf(term); at >= 0; at = haystack.indexOf(term, at + 1)) {
    if (isWordChar(first) && isWordChar(charBefore(haystack, at))) continue;
    if (isWordChar(last) && isWordChar(charAt(haystack, at + term.length))) continue;
    return at;
  }
  return -1;
}

/**
 * The note text with its first plain mention of any term turned into a wiki link to `linkText`,
 * or null when there is no such mention or the link cannot be written.
 */
export function rewriteMention(text: string, terms: readonly string[], linkText: string): string | null {
  if (!isLinkableTarget(linkText)) return null;
  const body = splitFrontmatter(text).body;
  const head = text.slice(0, text.length - body.length);
  const masked = lowerKeepingLength(maskBody(body));
  let best: { at: number; length: number } | null = null;
  for (const term of terms) {
    if ([...term].length < kMinTermLength) continue;
    const at = firstMention(masked, lowerKeepingLength(term));
    if (at >= 0 && (best === null || at < best.at)) best = { at, length: term.length };
  }
  if (!best) return null;
  const occurrence = body.slice(best.at, best.at + best.length);
  if (/[[\]|#^]/.test(occurrence)) return null;
  const link = occurrence === linkText ? `[[${linkText}]]` : `[[${linkText}|${occurrence}]]`;
  return head + body.slice(0, best.at) + link + body.slice(best.at + best.length);
}
