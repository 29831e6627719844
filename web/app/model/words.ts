import { splitFrontmatter } from "../../editor/frontmatter";

// The front end's own word and character counts of a note's prose.

function isOwnWordChar(cp: number): boolean {
  return (
    (cp >= 0x4e00 && cp <= 0x9fff) || // CJK unified ideographs
    (cp >= 0x3400 && cp <= 0x4dbf) || // extension A
    (cp >= 0x20000 && cp <= 0x2a6df) || // extension B
    (cp >= 0x3040 && cp <= 0x309f) || // hiragana
    (cp >= 0x30a0 && cp <= 0x30ff) || // katakana
    (cp >= 0x0e00 && cp <= 0x0e7f) // Thai
  );
}

const letterOrDigit = /[\p{L}\p{N}]/u;
const space = /\s/u;

/** The body without front matter, code, comments, embeds and images. */
export function proseOf(text: string): string {
  return splitFrontmatter(text)
    .body.replace(/^(`{3,}|~{3,})[^\n]*\n[\s\S]*?(?:^\1[^\n]*$|(?![\s\S]))/gm, " ")
    .replace(/<!--[\s\S]*?-->/g, " ")
    .replace(/%%[\s\S]*?%%/g, " ")
    .replace(/!\[\[[^\n]*?\]\]/g, " ")
    .replace(/!\[[^\n]*?\]\([^\n]*?\)/g, " ")
    .trim();
}

/** Whether the code point `cp` (beyond ASCII) is white space, as a pattern's `\s` is. */
function isSpace(cp: number): boolean {
  return cp === 0xa0 || cp === 0xfeff || cp === 0x1680 || (cp >= 0x2000 && cp <= 0x3000 && space.test(String.fromCodePoint(cp)));
}

/**
 * Words and characters of the prose in one pass over its code points: an ASCII character is
 * judged by its code, and only the rest by the Unicode classes, so that the counts a note shows
 * after each pause in the typing cost little even for a long note.
 */
function countProse(prose: string): { words: number; chars: number } {
  let words = 0;
  let chars = 0;
  let inWord = false;
  for (let i = 0; i < prose.length; i++) {
    let cp = prose.charCodeAt(i);
    if (cp < 0x80) {
      if (cp === 32 || (cp >= 9 && cp <= 13)) {
        inWord = false;
        continue;
      }
      chars++;
      if ((cp >= 48 && cp <= 57) || (cp >= 65 && cp <= 90) || (cp >= 97 && cp <= 122)) {
        if (!inWord) words++;
        inWord = true;
      }
      continue;
    }
    if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < prose.length) {
      const low = prose.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        i++;
      }
    }
    if (isSpace(cp)) {
      inWord = false;
      continue;
    }
    chars++;
    if (isOwnWordChar(cp)) {
      words++;
      inWord = false;
    } else if (letterOrDigit.test(String.fromCodePoint(cp))) {
      if (!inWord) words++;
      inWord = true;
    }
  }
  return { words, chars };
}

// The last two texts counted: the note header counts the text as typed and the status bar the
// one a moment behind it, and neither should make the other count again.
const counted: { text: string; counts: { words: number; chars: number } }[] = [];

/** Words and characters together, remembered for the last texts so re-renders count once. */
export function countText(text: string): { words: number; chars: number } {
  const known = counted.find((c) => c.text === text);
  if (known) return known.counts;
  const counts = countProse(proseOf(text));
  counted.unshift({ text, counts });
  counted.length = Math.min(counted.length, 2);
  return counts;
}

/** The counts of `text` when it was counted a moment ago, else undefined: nothing is counted. */
export function knownCounts(text: string): { words: number; chars: number } | undefined {
  return counted.find((c) => c.text === text)?.counts;
}

export const countWords = (text: string) => countText(text).words;
export const countChars = (text: string) => countText(text).chars;

export function readingMinutes(words: number): number {
  return words <= 0 ? 0 : Math.max(1, Math.ceil(words / 200));
}
