import { describe, expect, it } from "vitest";
import { onThisDay } from "../../app/model/dates";
import { fnv1a, lookBackPicks } from "./lookBackRules";

describe("Look back", () => {
  const day = 86_400_000;
  const now = Date.UTC(2026, 2, 4, 12);
  const note = (rel: string, ageDays: number, words = 100) => ({ rel, title: rel, words, updatedMs: now - ageDays * day, tags: [] });

  it.each([
    ["", 2166136261],
    ["abc", 0x1a47e90b],
    // UTF-16 code units, not bytes: "é" (U+00E9) is the single unit 0xE9.
    ["é", 0x6c0b6c44],
  ])("hashes %j with 32-bit FNV-1a to %i", (text, hash) => {
    expect(fnv1a(text)).toBe(hash);
    expect(fnv1a(text) / 2 ** 32).toBeLessThan(1);
  });

  it("never picks short, daily or recent notes", () => {
    const picks = lookBackPicks([note("short.md", 30, 14), note("2024-01-01.md", 30), note("Daily/2024/01/02.md", 30), note("new.md", 2)], now, "s");
    expect(picks).toEqual([]);
  });

  it("picks from the six oldest candidates when fewer than three are stale", () => {
    const notes = [note("s1.md", 40), note("s2.md", 30), ...[4, 5, 6, 7, 8].map((d) => note(`y${d}.md`, d))];
    const pool = new Set(["s1.md", "s2.md", "y8.md", "y7.md", "y6.md", "y5.md"]);
    for (const seed of ["2026-03-04:0", "2026-03-04:1", "2026-03-05:0"]) {
      const picks = lookBackPicks(notes, now, seed);
      expect(picks).toHaveLength(3);
      for (const p of picks) expect(pool.has(p.rel)).toBe(true);
    }
  });

  it("keeps the same picks for the same seed", () => {
    const notes = Array.from({ length: 12 }, (_, i) => note(`n${i}.md`, 30 + i));
    expect(lookBackPicks(notes, now, "d:0")).toEqual(lookBackPicks(notes, now, "d:0"));
  });
});

describe("On this day", () => {
  it("lists earlier years' daily notes of today's month and day, newest first", () => {
    const notes = ["Daily/2024/03/04.md", "2023-03-04.md", "2026-03-04.md", "Daily/2024-03-05.md", "Journal/2022/03/04.md"].map((rel) => ({ rel, title: rel }));
    expect(onThisDay(notes, "2026-03-04").map((n) => [n.rel, n.year])).toEqual([
      ["Daily/2024/03/04.md", 2024],
      ["2023-03-04.md", 2023],
      ["Journal/2022/03/04.md", 2022],
    ]);
  });
});
