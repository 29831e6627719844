import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { addDays, dailyDateOf, monthGrid, stripDueTokens, writingStreak } from "./dates";
import { countChars, countWords } from "./words";
import { add, baseline, record, resetWritingStatsForTests, todayWords, useWritingStatsStore } from "../stores/writingStatsStore";
import { localDateKey } from "./dates";

describe("word counting", () => {
  it.each([
    ["well-known fact", 2],
    ["漢字仮", 3],
    ["word漢字", 3],
    ["---\ntitle: x y z\n---\none two", 2],
    ["a\n```\ncode here\n```\nb", 2],
    ["keep <!-- hidden words --> %%also hidden%% this", 2],
    ["![[embed me]] ![alt text](img.png) text", 1],
    ["— … !!", 0],
  ])("%j has %i words", (text, words) => expect(countWords(text)).toBe(words));

  it("counts characters of the prose without white space", () => expect(countChars("ab c\n```\nzz\n```")).toBe(3));

  it.each([
    ["Ünïcode wörds and 数字 mixed", 6, 22],
    ["a\u00a0b\u3000c\u2003d\ufeffe", 5, 5],
    ["emoji 😀 and 𠀀𠀁 and é", 6, 15],
    ["tabs\tand\vvertical\fform", 4, 19],
  ])("%j: %i words, %i characters, white space of every kind ending a word", (text, words, chars) => {
    expect([countWords(text), countChars(text)]).toEqual([words, chars]);
  });
});

describe("daily-note dates", () => {
  it.each([
    ["Daily/2024/05/07.md", "Daily", "2024-05-07"],
    ["Daily/2024-05-07.md", "Daily", "2024-05-07"],
    ["Daily/sub/2024-05-07.MD", "Daily", "2024-05-07"],
    ["2024-05-07.md", "Daily", "2024-05-07"],
    ["Other/2024/05/07.md", "Daily", null],
    ["Other/2024-05-07.md", "Daily", null],
    ["Daily/2024-02-30.md", "Daily", null],
    ["Other/2024/05/07.md", undefined, "2024-05-07"],
  ])("%s in %s is %s", (rel, folder, date) => expect(dailyDateOf(rel, folder)).toBe(date));

  it("starts a month that begins on Sunday with six days of the previous month", () => {
    const grid = monthGrid(2024, 8); // September 2024 begins on a Sunday
    expect(grid.slice(0, 7).filter((c) => !c.isCurrentMonth)).toHaveLength(6);
    expect(grid[6].dateStr).toBe("2024-09-01");
    expect(grid.length % 7).toBe(0);
  });

  it("adds days across a daylight-saving change and a year end", () => {
    expect(addDays("2024-03-30", 2)).toBe("2024-04-01");
    expect(addDays("2024-12-31", 1)).toBe("2025-01-01");
  });

  it("counts streaks back from yesterday when today has no words", () => {
    const days = { "2024-05-05": 3, "2024-05-06": 10, "2024-05-01": 1, "2024-05-02": 1, "2024-05-03": 1 };
    expect(writingStreak(days, "2024-05-07")).toEqual({ current: 2, longest: 3 });
  });

  it("strips due tokens and tidies the text", () => {
    expect(stripDueTokens("Call Bob @2024-05-07T09:30, then due:2024-05-08 rest \u{1F4C5} 2024-05-09")).toBe(
      "Call Bob, then rest",
    );
  });
});

describe("writing statistics", () => {
  beforeEach(() => resetWritingStatsForTests());
  afterEach(() => resetWritingStatsForTests());

  it("adds only increases over the baseline, at most 1,500 at a time", () => {
    record("never-loaded.md", 40);
    expect(todayWords()).toBe(0);
    baseline("a.md", 10);
    record("a.md", 22);
    record("a.md", 5);
    expect(todayWords()).toBe(12);
    record("a.md", 6000);
    expect(todayWords()).toBe(1512);
  });

  it("counts a baseline given as a count to make once, before the first save or when idle", async () => {
    let counts = 0;
    const count = (words: number) => () => (counts++, words);
    baseline("saved-first.md", count(10));
    record("saved-first.md", 14);
    expect(todayWords()).toBe(4);
    baseline("idle.md", count(3));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(counts).toBe(2);
    record("idle.md", 5);
    expect(todayWords()).toBe(6);
    expect(counts).toBe(2);
  });

  it("keeps 400 days, dropping the oldest", () => {
    const days: Record<string, number> = {};
    for (let i = 1; i <= 400; i += 1) days[addDays("2000-01-01", i)] = 1;
    useWritingStatsStore.setState({ days });
    vi.useFakeTimers();
    add(5);
    vi.useRealTimers();
    const kept = Object.keys(useWritingStatsStore.getState().days).sort();
    expect(kept).toHaveLength(400);
    expect(kept[0]).toBe(addDays("2000-01-01", 2));
    expect(kept.at(-1)).toBe(localDateKey());
  });
});
