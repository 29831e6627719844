import { useEffect, useState } from "react";
import { countText, knownCounts } from "../model/words";

/**
 * The words and characters of `text`, counted on a task of their own when they were not counted
 * a moment ago, so that counting a long note is no part of the task that opens it; until then the
 * counts of the text before it (null for the first).
 */
export function useCountsSoon(text: string): { words: number; chars: number } | null {
  const known = knownCounts(text);
  const [late, setLate] = useState<{ words: number; chars: number } | null>(null);
  useEffect(() => {
    if (known) return;
    const timer = setTimeout(() => setLate(countText(text)), 0);
    return () => clearTimeout(timer);
  }, [text, known]);
  return known ?? late;
}
