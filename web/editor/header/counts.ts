// The word, character and reading-time counts of a note, shared with the writing statistics so
// the header, the status bar and the daily totals always agree.
export { countChars as countCharacters, countText as noteCounts, countWords, readingMinutes } from "../../app/model/words";

const kTaskLine = /^[ \t]*[-*][ \t]+\[([ xX])\][ \t]*(?=\S)/;
const kFence = /^[ \t]*```/;

export interface TaskProgress {
  done: number;
  total: number;
  percent: number;
}

/** The checklist of a note's body outside fenced code; null when it has no tasks. */
export function noteTaskProgress(body: string): TaskProgress | null {
  let done = 0;
  let total = 0;
  let inFence = false;
  for (const line of body.split("\n")) {
    if (kFence.test(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence) continue;
    const m = kTaskLine.exec(line);
    if (!m) continue;
    total++;
    if (m[1] !== " ") done++;
  }
  return total ? { done, total, percent: Math.round((done / total) * 100) } : null;
}
