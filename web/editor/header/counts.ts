// The word, character and reading-time counts of a note, shared with the writing statistics so
// the header, the status bar and the daily totals always agree.
import { useCountsSoon } from "../../app/ui/countsSoon";

export { countChars as countCharacters, countText as noteCounts, countWords, readingMinutes } from "../../app/model/words";

/** The words of `text`, counted on a task of their own where they were not counted a moment ago. */
export const useWordsSoon = (text: string): number | null => useCountsSoon(text)?.words ?? null;

// One pattern finds both the fence lines and the task lines, so that the header's checklist
// costs one search through a long note on each pause instead of a split into lines.
const kTaskOrFence = /^[ \t]*(?:(```)|[-*][ \t]+\[([ xX])\][ \t]*(?=\S))/gm;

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
  for (const m of body.matchAll(kTaskOrFence)) {
    if (m[1]) inFence = !inFence;
    else if (!inFence) {
      total++;
      if (m[2] !== " ") done++;
    }
  }
  return total ? { done, total, percent: Math.round((done / total) * 100) } : null;
}
