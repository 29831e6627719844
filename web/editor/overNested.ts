// Some texts cost the Markdown reader far more than their size: containers nested thousands
// deep recurse past the stack, and thousands of brackets, table cells or emphasis markers in one
// paragraph are read again and again. A note arriving by sync can hold any of them; such a note
// is shown as its source instead, which one linear look at the text recognises before any
// reading starts.

/** Nesting deeper than any note written by hand, of block containers or of brackets. */
export const kMaxNesting = 64;
/** Cells in one line beyond what any table written by hand holds. */
export const kMaxPipesPerLine = 2000;
/** A line longer than this is no text to read as Markdown. */
export const kMaxLineChars = 128 * 1024;
/**
 * Emphasis markers, or code-span backticks, in one paragraph beyond this are read in time growing
 * with their square.
 */
export const kMaxMarkersPerParagraph = 400;

const kContainer = /[ \t]*(?:>|[-*+](?=[ \t])|\d{1,9}[.)](?=[ \t]))/y;
const kFence = /^ {0,3}(`{3,}|~{3,})/;

/**
 * The block containers (quotes, list items) that open at the start of the line at `at`: how many,
 * up to one past the limit, where the text after them starts and whether a list item is among them.
 */
function containersAt(text: string, at: number, end: number): { depth: number; after: number; item: boolean } {
  let depth = 0;
  let item = false;
  let after = at;
  kContainer.lastIndex = at;
  while (after < end && depth <= kMaxNesting) {
    const m = kContainer.exec(text);
    if (!m) break;
    depth++;
    item ||= !m[0].endsWith(">");
    after = kContainer.lastIndex;
  }
  return { depth, after, item };
}

/** Whether reading `text` as Markdown could take far longer than its size says. */
export function tooCostlyToRead(text: string): boolean {
  let fence: string | null = null;
  let brackets = 0;
  // Link destinations opened ("](") and not closed yet: each one makes the reader look for its end.
  let destinations = 0;
  let markers = 0;
  let backticks = 0;
  for (let start = 0; start <= text.length; ) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    if (end - start > kMaxLineChars) return true;
    const head = text.slice(start, Math.min(end, start + 16));
    const opens = kFence.exec(head)?.[1];
    if (fence !== null) {
      if (opens && opens[0] === fence[0] && opens.length >= fence.length) fence = null;
    } else if (opens) {
      fence = opens;
      brackets = destinations = markers = backticks = 0;
    } else if (!/\S/.test(text.slice(start, end))) {
      brackets = destinations = markers = backticks = 0;
    } else {
      const containers = containersAt(text, start, end);
      if (containers.depth > kMaxNesting) return true;
      // Each list item's text is read on its own.
      if (containers.item) markers = backticks = 0;
      let pipes = 0;
      for (let i = containers.after; i < end; i++) {
        const c = text.charCodeAt(i);
        if (c === 91) {
          if (++brackets > kMaxNesting) return true;
        } else if (c === 93) {
          if (brackets > 0) brackets--;
          if (text.charCodeAt(i + 1) === 40 && ++destinations > kMaxNesting) return true;
        } else if (c === 41) {
          if (destinations > 0) destinations--;
        } else if (c === 96) {
          if (++backticks > kMaxMarkersPerParagraph) return true;
        } else if (c === 124) {
          if (++pipes > kMaxPipesPerLine) return true;
        } else if (c === 42 || c === 95) {
          if (++markers > kMaxMarkersPerParagraph) return true;
        }
      }
    }
    start = end + 1;
  }
  return false;
}
