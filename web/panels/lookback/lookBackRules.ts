import { dailyDateOf } from "../../app/model/dates";

// The picks of the Look back widget: older notes chosen by a hash of the day's seed, so the
// choice stays the same all day and changes at midnight or when the user reshuffles.

const dayMs = 86_400_000;

export interface PickableNote {
  rel: string;
  title: string;
  words: number;
  updatedMs: number;
  tags: readonly string[];
}

/** 32-bit FNV-1a over UTF-16 code units, as an unsigned number. */
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export const isDailyNote = (rel: string) => dailyDateOf(rel) !== null;

export function lookBackPicks<T extends PickableNote>(notes: readonly T[], now: number, seed: string, count = 3): T[] {
  const candidates = notes.filter((n) => !isDailyNote(n.rel) && n.words >= 15 && now - n.updatedMs >= 3 * dayMs);
  const stale = candidates.filter((n) => now - n.updatedMs >= 21 * dayMs);
  const pool =
    stale.length >= 3
      ? stale
      : [...candidates].sort((a, b) => a.updatedMs - b.updatedMs).slice(0, Math.max(6, stale.length));
  return pool
    .map((note) => ({ note, score: fnv1a(`${seed}|${note.rel}`) / 2 ** 32 }))
    .sort((a, b) => a.score - b.score)
    .slice(0, count)
    .map((s) => s.note);
}
