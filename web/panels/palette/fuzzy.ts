// The fuzzy matcher of the command palette and the quick switcher: the query's characters must
// appear in the text in order; runs of adjacent characters and word starts score higher.

export interface FuzzyMatch {
  matches: boolean;
  score: number;
  /** Positions in the text of the characters that matched. */
  indices: number[];
}

const wordBreak = (c: string) => /\s/.test(c) || c === "/" || c === "_" || c === "-";

export function fuzzyMatch(query: string, text: string): FuzzyMatch {
  if (query === "") return { matches: true, score: 0, indices: [] };
  const q = query.toLowerCase();
  const s = text.toLowerCase();
  if (q === s) return { matches: true, score: 1000, indices: [...s].map((_, i) => i) };
  const indices: number[] = [];
  let score = 0;
  let next = 0;
  for (let i = 0; i < s.length && next < q.length; i++) {
    if (s[i] !== q[next]) continue;
    score += 10;
    if (indices.length > 0 && indices[indices.length - 1] === i - 1) score += 20;
    if (i === 0 || wordBreak(s[i - 1])) score += 30;
    indices.push(i);
    next++;
  }
  return next === q.length ? { matches: true, score, indices } : { matches: false, score: 0, indices: [] };
}
