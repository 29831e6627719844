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

function countProseWords(prose: string): number {
  if (!prose) return 0;
  let words = 0;
  for (const piece of prose.split(/\s+/u)) {
    let inWord = false;
    for (const ch of piece) {
      const cp = ch.codePointAt(0) as number;
      if (isOwnWordChar(cp)) {
        words += 1;
        inWord = false;
      } else if (letterOrDigit.test(ch)) {
        if (!inWord) words += 1;
        inWord = true;
      }
    }
  }
  return words;
}

let lastText: string | undefined;
let lastCounts = { words: 0, chars: 0 };

/** Words and characters together, remembered for the last text so re-renders count once. */
export function countText(text: string): { words: number; chars: number } {
  if (text === lastText) return lastCounts;
  const prose = proseOf(text);
  lastText = text;
  lastCounts = { words: countProseWords(prose), chars: [...prose.replace(/\s+/gu, "")].length };
  return lastCounts;
}

export const countWords = (text: string) => countText(text).words;
export const countChars = (text: string) => countText(text).chars;

export function readingMinutes(words: number): number {
  return words <= 0 ? 0 : Math.max(1, Math.ceil(words / 200));
}
