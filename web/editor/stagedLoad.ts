// A long note opens in two steps: first the editor shows the start of the note, read-only, so
// that its first screen is there at once; on the next task the whole note is parsed and loaded,
// which for a note of a megabyte takes seconds. Nothing is written from the first step.

/** Notes of at least this many characters open with a preview of their start. */
export const kStagedLoadChars = 64 * 1024;

/** About how much of the note the preview shows: far more than one screen. */
export const kPreviewChars = 12 * 1024;

const kCodeFence = /^ {0,3}(`{3,}|~{3,})/;
const kMathFence = /^ {0,3}\$\$\s*$/;

/** What opens or closes a fenced block on this line: the fence's character, or null. */
function fenceOf(line: string): string | null {
  const code = kCodeFence.exec(line);
  if (code) return code[1][0];
  return kMathFence.test(line) ? "$" : null;
}

/**
 * The start of `text` for the preview: at least `minChars` characters, cut at the first empty
 * line after that which lies outside the front matter, code fences and display math, so that no
 * block is cut open. Null when the text is shorter than `kStagedLoadChars` or has no such place.
 */
export function previewPrefix(text: string, minChars = kPreviewChars): string | null {
  if (text.length < kStagedLoadChars) return null;
  const front = /^---[ \t]*\n/.exec(text);
  let fence: string | null = front ? "-" : null;
  let at = front ? front[0].length : 0;
  // Only lines found by these can end the front matter, or open, close or follow a fence, or be
  // empty: a search finds them, since a walk through every line of a note of a hundred thousand
  // short lines costs far more.
  const frontEnd = /^(?:---|\.\.\.)[ \t]*$/gm;
  const fenceLike = /^ {0,3}[`~$]/gm;
  const worthLooking = /^(?: {0,3}[`~$]|\s|$)/gm;
  while (at < text.length) {
    // Empty lines count only from `minChars` on, and never inside a fence.
    const look = fence === "-" ? frontEnd : fence !== null || at < minChars ? fenceLike : worthLooking;
    look.lastIndex = at;
    const found = look.exec(text);
    if (fence === null && at < minChars && (!found || found.index >= minChars)) {
      // No fence before `minChars`: what follows is looked at from the first line there.
      at = text.indexOf("\n", minChars - 1) + 1;
      if (at === 0) return null;
      continue;
    }
    if (!found) return null;
    // A match may start after a lone carriage return, inside the line.
    at = found.index > at ? text.lastIndexOf("\n", found.index - 1) + 1 : at;
    const end = text.indexOf("\n", at);
    if (end < 0) return null;
    const line = text.slice(at, end);
    if (fence === "-") {
      if (/^(?:---|\.\.\.)[ \t]*$/.test(line)) fence = null;
    } else if (fence !== null) {
      if (fenceOf(line) === fence) fence = null;
    } else if (fenceOf(line) !== null) {
      fence = fenceOf(line);
    } else if (at >= minChars && line.trim() === "") {
      return text.slice(0, end + 1);
    }
    at = end + 1;
  }
  return null;
}
