// The fuzzy score that ranks notes in the link menu and in other pickers of the interface.

export interface FuzzyResult {
  matches: boolean;
  score: number;
  /** Positions in the lower-cased text of the characters that matched. */
  indices: number[];
}

const kWordStart = /[\s/_-]/;

/**
 * Takes the query's characters in order at their first possible places in the text (never
 * backtracking): 10 per character, 20 more for a run, 30 more at the start of a word.
 */
export function fuzzyScore(query: string, text: string): FuzzyResult {
  const q = query.toLowerCase();
  const t = text.toLowerCase();
  if (!q) return { matches: true, score: 0, indices: [] };
  if (q === t) return { matches: true, score: 1000, indices: Array.from(t, (_c, i) => i) };
  const indices: number[] = [];
  let score = 0;
  let next = 0;
  for (let i = 0; i < t.length; i++) {
    if (t[i] !== q[next]) continue;
    score += 10;
    if (indices.length && indices[indices.length - 1] === i - 1) score += 20;
    if (i === 0 || kWordStart.test(t[i - 1])) score += 30;
    indices.push(i);
    if (++next === q.length) return { matches: true, score, indices };
  }
  return { matches: false, score: 0, indices: [] };
}
