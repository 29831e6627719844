import { describe, expect, it } from "vitest";
import { dailyNoteDates, monthGrid } from "../../app/model/dates";
import { dayLabel, isOpenNoteDay, stepMonth } from "./calendarRules";

describe("calendar", () => {
  it.each([
    // June 2026 starts on a Monday, February 2026 on a Sunday, March 2026 on a Sunday with 31 days.
    { year: 2026, month: 5, lead: 0, total: 35 },
    { year: 2026, month: 1, lead: 6, total: 35 },
    { year: 2026, month: 2, lead: 6, total: 42 },
    { year: 2021, month: 1, lead: 0, total: 28 },
  ])("grid of $year-$month has $lead leading days and $total cells", ({ year, month, lead, total }) => {
    const cells = monthGrid(year, month, "2026-01-01");
    expect(cells).toHaveLength(total);
    expect(cells.findIndex((c) => c.isCurrentMonth)).toBe(lead);
    expect(cells[0].date.getDay()).toBe(1);
  });

  it.each([
    [{ year: 2026, month: 0 }, -1, { year: 2025, month: 11 }],
    [{ year: 2025, month: 11 }, 1, { year: 2026, month: 0 }],
    [{ year: 2026, month: 5 }, 1, { year: 2026, month: 6 }],
  ])("steps %o by %i to %o", (from, by, to) => expect(stepMonth(from, by)).toEqual(to));

  it("marks daily notes stored nested and flat", () => {
    const tree = {
      kind: "folder",
      rel: "",
      children: [
        { kind: "note", rel: "Daily/2026/03/04.md" },
        { kind: "note", rel: "Daily/2026-03-05.md" },
        { kind: "note", rel: "Other/2026-03-06.md" },
      ],
    };
    expect([...dailyNoteDates(tree, "Daily")].sort()).toEqual(["2026-03-04", "2026-03-05"]);
  });

  it("labels days and finds the open note's day", () => {
    expect(dayLabel("2026-03-04", false)).toBe("March 4");
    expect(dayLabel("2026-12-25", true)).toBe("December 25, has a daily note");
    expect(isOpenNoteDay("Daily/2026-03-04.md", "2026-03-04")).toBe(true);
    expect(isOpenNoteDay("Daily/2026/03/04.md", "2026-03-04")).toBe(true);
    expect(isOpenNoteDay("Daily/2026/03/04.md", "2026-03-05")).toBe(false);
    expect(isOpenNoteDay("Daily/2026/03/Notes.md", "2026-03-04")).toBe(false);
    expect(isOpenNoteDay(null, "2026-03-04")).toBe(false);
  });
});
