import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { TaskRecord } from "../../app/model/dates";
import { fakeCore } from "../../app/testing/fakeCore";
import { widgetGroups } from "./taskRules";
import { compactTasks, summaryFor, useTasksStore } from "./tasksStore";

describe("the compact form of the scanned tasks", () => {
  const base = { rel: "Area/Plan.md", noteTitle: "Plan", folderRel: "Area", completed: false };
  const scanned = [
    { ...base, id: "Area/Plan.md:3", lineNumber: 3, rawLine: "- [ ] call Ann @2026-01-02 #work", text: "call Ann", tags: ["work"] },
    { ...base, id: "Area/Plan.md:4", lineNumber: 4, rawLine: "  - [x] write it all down", text: "write it all down", completed: true, tags: [] },
    // A text the core cleaned of a due date in the middle is not a piece of its line.
    { ...base, id: "Area/Plan.md:5", lineNumber: 5, rawLine: "- [ ] pay @2026-01-03 rent", text: "pay rent", dueDate: "2026-01-03" },
    { ...base, id: "Area/Plan.md:6", lineNumber: 6, text: "no line given" },
    { id: "Top.md:1", rel: "Top.md", noteTitle: "Top", lineNumber: 1, rawLine: "- [ ] plan plan", text: "plan", completed: false, tags: ["work"] },
  ];

  it("reads the same as the scan, field for field", () => {
    const compact = compactTasks(scanned);
    expect(compact).toEqual(scanned);
    for (const [at, task] of compact.entries()) expect(task.text).toBe(scanned[at].text);
  });
});

describe("the Home widget's summary", () => {
  const today = "2026-03-10";
  const tomorrow = "2026-03-11";
  const task = (id: string, over: Partial<TaskRecord>): TaskRecord => ({
    id, rel: `${id}.md`, noteTitle: id, folderRel: "", lineNumber: 1, rawLine: `- [ ] ${id}`, text: id, completed: false, tags: [], ...over,
  });
  const vault = [
    ...["b", "a"].map((id) => task(`late-${id}`, { dueDate: "2026-03-01" })),
    ...[4, 3, 2, 1, 0].map((n) => task(`today-${n}`, { dueDate: today, dueTime: `0${n}:00` })),
    task("tomorrow", { dueDate: tomorrow }),
    ...[...Array(25)].map((_, n) => task(`someday-${String(n).padStart(2, "0")}`, {})),
    task("done", { completed: true, dueDate: today, rawLine: "- [x] done" }),
  ];
  let scans: { openOnly: unknown }[] = [];
  let toggled: (() => void) | null = null;
  const settled = () => new Promise((r) => setTimeout(r, 0));
  const store = () => useTasksStore.getState();
  const summary = (day: string) => summaryFor(store().summaries, day);
  const shown = (day: string) => widgetGroups(summary(day)!, "home").groups.map((g) => [g.key, g.count, g.shown.map((t) => t.id)]);

  beforeEach(() => {
    scans = [];
    const core = fakeCore();
    core.override = (cmd, args) => {
      if (cmd === "tasks_scan_vault") {
        scans.push({ openOnly: args.openOnly });
        return args.openOnly ? vault.filter((t) => !t.completed) : vault;
      }
      if (cmd === "task_toggle") return new Promise((resolve) => (toggled = () => resolve({ task: vault[2], updatedContent: "" })));
      return undefined;
    };
    store().showDay(today);
    store().retainSummary();
  });
  afterEach(() => {
    store().releaseSummary();
    useTasksStore.setState({ tasks: [], loaded: false, withDone: false, summaries: null, loading: false, error: null });
  });

  it("holds the groups, counts and first rows the widget shows, and no task list", async () => {
    await settled();
    expect(scans).toEqual([{ openOnly: true }]);
    expect([store().tasks, store().loaded]).toEqual([[], false]);
    expect(summary(today)?.open).toBe(33);
    expect(shown(today)).toEqual([
      ["overdue", 2, ["late-a", "late-b"]],
      ["today", 5, ["today-0", "today-1", "today-2", "today-3", "today-4"]],
      ["upcoming", 1, ["tomorrow"]],
      ["someday", 25, ["someday-00", "someday-01", "someday-02"]],
    ]);
    expect(widgetGroups(summary(today)!, "home").hidden).toBe(22);
  });

  it("gives a view that lists tasks the whole list, and drops it when the view closes", async () => {
    await settled();
    store().retain(true);
    await settled();
    expect(scans.map((s) => s.openOnly)).toEqual([true, false]);
    expect([store().tasks.length, store().loaded, store().withDone]).toEqual([vault.length, true, true]);
    store().release(true);
    expect([store().tasks, store().loaded]).toEqual([[], false]);
    expect(summary(today)?.open).toBe(33);
  });

  it("keeps no list for a view that closed while the vault was read", async () => {
    await settled();
    store().retain();
    store().release();
    await settled();
    expect([scans.length, store().tasks, store().loaded]).toEqual([2, [], false]);
  });

  it("takes a ticked task out of its group at once and moves the next row up", async () => {
    await settled();
    const ticking = store().toggle(summary(today)!.groups[1].first[0]);
    expect(shown(today)[1]).toEqual(["today", 4, ["today-1", "today-2", "today-3", "today-4"]]);
    expect([summary(today)?.open, summary(tomorrow)?.open]).toEqual([32, 32]);
    toggled?.();
    await ticking;
    expect(scans).toHaveLength(2);
  });

  it("turns to the next day at once, then reads the vault for the day after it", async () => {
    await settled();
    store().showDay(tomorrow);
    expect(shown(tomorrow).map(([key, count]) => [key, count])).toEqual([["overdue", 7], ["today", 1], ["someday", 25]]);
    await settled();
    expect(scans).toHaveLength(2);
    expect(store().summaries?.map((s) => s.day)).toEqual([tomorrow, "2026-03-12"]);
    store().showDay(tomorrow);
    expect(scans).toHaveLength(2);
  });
});
