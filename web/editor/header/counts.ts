// The word, character and reading-time counts of a note, shared with the writing statistics so
// the header, the status bar and the daily totals always agree.
import { useEffect, useState } from "react";
import { countWords, knownCounts } from "../../app/model/words";

export { countChars as countCharacters, countText as noteCounts, countWords, readingMinutes } from "../../app/model/words";

/**
 * The words of `text`, counted on a task of their own when they were not counted a moment ago,
 * so that the count of a long note is no part of the task that opens it; until then the count
 * of the text before it (null for the first).
 */
export function useWordsSoon(text: string): number | null {
  const known = knownCounts(text)?.words;
  const [late, setLate] = useState<{ text: string; words: number } | null>(null);
  useEffect(() => {
    if (known !== undefined) return;
    const timer = setTimeout(() => setLate({ text, words: countWords(text) }), 0);
    return () => clearTimeout(timer);
  }, [text, known]);
  return known ?? late?.words ?? null;
}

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
