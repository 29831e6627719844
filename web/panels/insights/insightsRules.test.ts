import { describe, expect, it } from "vitest";
import { writingStreak } from "../../app/model/dates";
import { buildLinkResolver } from "../../app/model/resolver";
import { dailyNoteOf, heatLevel, heatMap, recentBars, summarise, weekWords, type InsightEntry } from "./insightsRules";

const entry = (rel: string, extra: Partial<InsightEntry> = {}): InsightEntry => ({
  rel,
  title: rel.replace(/\.md$/, ""),
  links: [],
  words: 0,
  tasksDone: 0,
  tasksTotal: 0,
  updatedMs: 0,
  ...extra,
});
const wiki = (...targets: string[]) => targets.map((target) => ({ target, kind: "wiki" as const }));

describe("vault summary", () => {
  it("counts distinct links, degrees, tasks, words and edits per local day", () => {
    const entries = [
      entry("A.md", { links: wiki("B", "B", "C", "Ghost"), words: 5, tasksTotal: 3, tasksDone: 1, updatedMs: new Date(2025, 2, 4, 9).getTime() }),
      entry("B.md", { links: wiki("A"), words: 50, updatedMs: new Date(2025, 2, 4, 23).getTime() }),
      entry("C.md", { words: 50, tasksTotal: 1, tasksDone: 2 }),
      entry("Self.md", { links: wiki("Self") }),
    ];
    const resolver = buildLinkResolver(entries.map((e) => ({ ...e, aliases: [] })));
    const summary = summarise(entries, resolver, [{ tag: "b", count: 2 }, { tag: "a", count: 2 }, { tag: "c", count: 5 }]);
    expect(summary).toMatchObject({ notes: 4, words: 105, links: 2, tags: 3, tasksOpen: 2, tasksDone: 3, orphans: 1 });
    expect(summary.hubs).toEqual([
      { rel: "A.md", title: "A", degree: 2 },
      { rel: "B.md", title: "B", degree: 1 },
      { rel: "C.md", title: "C", degree: 1 },
    ]);
    expect(summary.longest.map((l) => l.rel)).toEqual(["B.md", "C.md", "A.md"]);
    expect(summary.topTags.map((t) => t.tag)).toEqual(["c", "a", "b"]);
    expect(summary.editedByDay).toEqual({ "2025-03-04": 2 });
  });
});

describe("writing streak", () => {
  it.each([
    ["yesterday and before count while today is still empty", { "2025-03-09": 3, "2025-03-08": 1 }, { current: 2, longest: 2 }],
    ["today's words extend it", { "2025-03-10": 1, "2025-03-09": 3, "2025-03-08": 1 }, { current: 3, longest: 3 }],
    ["days 1, 2, 3 and 5 give a longest of 3", { "2025-03-01": 1, "2025-03-02": 1, "2025-03-03": 1, "2025-03-05": 1 }, { current: 0, longest: 3 }],
    ["a zero day breaks the run", { "2025-03-10": 1, "2025-03-09": 0, "2025-03-08": 1 }, { current: 1, longest: 1 }],
  ])("%s", (_, days, expected) => {
    expect(writingStreak(days, "2025-03-10")).toEqual(expected);
  });
});

describe("heat map", () => {
  it("spans 52 weeks from Monday, leaves the days after today empty, and labels months", () => {
    const today = "2025-03-05"; // a Wednesday
    const map = heatMap({ "2025-03-05": 1, "2024-01-01": 9 }, today);
    expect(map.columns).toHaveLength(52);
    const last = map.columns[51].cells;
    expect(last.map((c) => c?.date ?? null)).toEqual(["2025-03-03", "2025-03-04", "2025-03-05", null, null, null, null]);
    expect(last[2]).toEqual({ date: today, count: 1, level: 4, today: true });
    expect(map.columns[0].cells[0]!.date).toBe("2024-03-11");
    // A count outside the year shown is not part of it.
    expect([map.max, map.total]).toEqual([1, 1]);
    // One edit only: that day at level 4, every other past day at 0.
    expect(map.columns.flatMap((c) => c.cells).filter((c) => c && c.level > 0)).toHaveLength(1);
    expect(map.columns[0].month).toBe("Mar");
    expect(map.columns[3].month).toBe("Apr"); // the week of 1 April 2024
    expect(map.columns[2].month).toBeNull();
    expect([map.columns[50].month, map.columns[51].month]).toEqual(["Mar", null]); // 1 March 2025 is a Saturday
  });

  it.each([
    [0, 10, 0],
    [3, 0, 0],
    [1, 100, 1],
    [26, 100, 2],
    [50, 100, 2],
    [51, 100, 3],
    [100, 100, 4],
  ])("count %i of max %i is level %i", (count, max, level) => {
    expect(heatLevel(count, max)).toBe(level);
  });

  it.each([
    [["Daily/2025/03/04.md"], "Daily", "Daily/2025/03/04.md"],
    [["Daily/2025-03-04.md"], "/Daily/", "Daily/2025-03-04.md"],
    [["2025-03-04.md"], "", "2025-03-04.md"],
    [["Other/2025-03-04.md"], "Daily", null],
  ])("the daily note among %j in folder %j is %j", (rels, folder, expected) => {
    expect(dailyNoteOf("2025-03-04", folder, (rel) => rels.includes(rel))).toBe(expected);
  });
});

describe("recent words", () => {
  it("scales bars to the goal when it is above the best day, with a floor for small and empty days", () => {
    const bars = recentBars({ "2025-03-10": 200, "2025-03-09": 1 }, "2025-03-10", 500);
    expect(bars).toHaveLength(14);
    expect(bars[0].date).toBe("2025-02-25");
    expect(bars.slice(-3).map((b) => b.height)).toEqual([2, 6, 40]);
    expect(recentBars({}, "2025-03-10", 0).every((b) => b.height === 2)).toBe(true);
  });

  it("sums this week from Monday to today", () => {
    expect(weekWords({ "2025-03-09": 7, "2025-03-10": 2, "2025-03-12": 3, "2025-03-13": 100 }, "2025-03-12")).toBe(5);
  });
});
