import { afterEach, describe, expect, it } from "vitest";
import { bucketTasks, type TaskRecord } from "../../app/model/dates";
import { relativeDueLabel } from "../../app/model/labels";
import { useIndexStore } from "../../app/stores/indexStore";
import { fakeCore } from "../../app/testing/fakeCore";
import { nextMonday, normaliseTag, summariseTasks, taskDisplayText, taskFingerprint, taskMetaPatch, toggledLine, widgetGroups } from "./taskRules";
import { useTasksStore } from "./tasksStore";

const task = (over: Partial<TaskRecord>): TaskRecord => ({ id: over.text ?? "t", rel: "a.md", noteTitle: "A", folderRel: "", lineNumber: 1, rawLine: "- [ ] t", text: "t", completed: false, tags: [], ...over });

describe("task display text", () => {
  it.each([
    ["Call Ann due:2026-01-05, then", "Call Ann, then"],
    ["due:2026-01-05", "due:2026-01-05"],
    ["Pay @2026-01-05T09:30 rent", "Pay rent"],
    ["Ship 📅2026-02-01", "Ship"],
    ["mail@2026-01-05 stays", "mail@2026-01-05 stays"],
    ["(see @2026-01-05)", "(see)"],
  ])("%s -> %s", (text, shown) => expect(taskDisplayText(text)).toBe(shown));
});

describe("task fingerprint", () => {
  const notes = [
    { rel: "a.md", updatedMs: 5, tasksDone: 1, tasksTotal: 3 },
    { rel: "b.md", updatedMs: 7, tasksDone: 0, tasksTotal: 2 },
  ];
  const base = taskFingerprint(notes);
  it.each([
    ["a note's time", [{ ...notes[0], updatedMs: 6 }, notes[1]]],
    ["a note's done count", [{ ...notes[0], tasksDone: 2 }, notes[1]]],
    ["a note's task count", [notes[0], { ...notes[1], tasksTotal: 3 }]],
    ["a renamed note", [notes[0], { ...notes[1], rel: "c.md" }]],
    ["a note gone", [notes[0]]],
  ])("changes with %s", (_name, changed) => expect(taskFingerprint(changed)).not.toBe(base));

  it("ignores notes without tasks", () => {
    expect(taskFingerprint([...notes, { rel: "c.md", updatedMs: 9, tasksDone: 0, tasksTotal: 0 }])).toBe(base);
  });
});

describe("buckets and the widget's rows", () => {
  const today = "2026-03-10";
  it("puts each task in its bucket by text comparison of dates", () => {
    const b = bucketTasks(
      [
        task({ text: "done today", completed: true, dueDate: today }),
        task({ text: "done yesterday", completed: true, dueDate: "2026-03-09" }),
        task({ text: "edge", dueDate: "2026-03-17" }),
        task({ text: "after edge", dueDate: "2026-03-18" }),
        task({ text: "late no time", dueDate: "2026-03-01" }),
        task({ text: "late timed", dueDate: "2026-03-01", dueTime: "23:00" }),
        task({ text: "someday" }),
      ],
      today,
    );
    const texts = (list: TaskRecord[]) => list.map((t) => t.text);
    expect(texts(b.doneToday)).toEqual(["done today"]);
    expect(texts(b.upcoming)).toEqual(["edge"]);
    expect(texts(b.later)).toEqual(["after edge"]);
    expect(texts(b.overdue)).toEqual(["late timed", "late no time"]);
    expect(texts(b.someday)).toEqual(["someday"]);
    expect([...Object.values(b)].flat().map((t) => t.text)).not.toContain("done yesterday");
  });

  it.each([
    ["home", [3, 5], 3],
    ["floating", [4, 5], 2],
    ["left", [3, 3], 5],
  ] as const)("on %s shows %j rows of 4 overdue and 7 today, %d more", (placement, shown, hidden) => {
    const tasks = [...Array(4)].map((_, i) => task({ text: `o${i}`, dueDate: "2026-03-01" })).concat([...Array(7)].map((_, i) => task({ text: `t${i}`, dueDate: today })));
    const { groups, hidden: more } = widgetGroups(summariseTasks(tasks, today), placement);
    expect(groups.map((g) => g.key)).toEqual(["overdue", "today"]);
    expect(groups.map((g) => g.shown.length)).toEqual(shown);
    expect(more).toBe(hidden);
  });

  it.each([
    ["2026-03-10", "Due today"],
    ["2026-03-11", "Due tomorrow"],
    ["2026-03-09", "Due yesterday"],
    ["2026-02-24", "Due 14 days ago"],
    ["2026-02-23", /^Due (Feb 23|23 Feb)$/],
    ["2027-01-02", /^Due (Jan 2, 2027|2 Jan 2027)$/],
    ["2026-03-12", /^Due Thu · 08:15$/],
  ])("due %s reads %s", (due, label) => expect(relativeDueLabel(due, today, due === "2026-03-12" ? "08:15" : null)).toMatch(label));
});

describe("toggled line", () => {
  it.each([
    ["- [ ] a", true, "- [x] a"],
    ["  * [X] a", false, "  * [ ] a"],
    ["1. [ ] a", true, "1. [ ] a"],
  ])("%s", (line, done, out) => expect(toggledLine(line, done)).toBe(out));
});

describe("date and tags editor rules", () => {
  const dated = { dueDate: "2026-03-12", dueTime: "09:00", tags: ["Work"] };
  it.each([
    ["no change", dated, { date: "2026-03-12", time: "09:00", tags: ["Work"] }, {}],
    ["time removed keeps the date", dated, { date: "2026-03-12", time: "", tags: ["Work"] }, { dueDate: "2026-03-12" }],
    ["no date on a dated task", dated, { date: null, time: "09:00", tags: ["Work"] }, { clearDue: true }],
    ["no date on an undated task", { tags: [] }, { date: null, time: "", tags: [] }, {}],
    ["case change of a tag", dated, { date: "2026-03-12", time: "09:00", tags: ["work"] }, {}],
    ["new date and tags", dated, { date: "2026-04-01", time: "", tags: ["home"] }, { dueDate: "2026-04-01", addTags: ["home"], removeTags: ["Work"] }],
  ])("%s", (_name, before, draft, patch) => expect(taskMetaPatch(before, draft)).toEqual(patch));

  it.each([
    ["#Work/Q1", "work/q1"],
    ["  ##a-b_c ", "a-b_c"],
    ["", ""],
    ["a//b", null],
    ["a b", null],
    ["/a", null],
  ])("tag %j -> %j", (typed, tag) => expect(normaliseTag(typed)).toBe(tag));

  it.each([
    ["2026-03-09", "2026-03-16"],
    ["2026-03-15", "2026-03-16"],
    ["2026-03-11", "2026-03-16"],
  ])("next week from %s is %s", (day, monday) => expect(nextMonday(day)).toBe(monday));
});

describe("tasks store", () => {
  afterEach(() => useTasksStore.setState({ tasks: [], loaded: false, withDone: false, summaries: null, loading: false, error: null }));

  it("runs one more scan for any number of refreshes during a scan", async () => {
    const core = fakeCore();
    let scans = 0;
    let finish: () => void = () => {};
    core.override = (cmd) => {
      if (cmd !== "tasks_scan_vault") return undefined;
      scans += 1;
      return new Promise((resolve) => (finish = () => resolve([])));
    };
    const store = useTasksStore.getState();
    const first = store.refresh();
    void store.refresh();
    void store.refresh();
    await Promise.resolve();
    finish();
    await first;
    await new Promise((r) => setTimeout(r, 0));
    finish();
    await new Promise((r) => setTimeout(r, 0));
    expect(scans).toBe(2);
  });

  it("marks a task done at once and restores the truth when the core refuses", async () => {
    const core = fakeCore({ "a.md": "- [ ] x\n" });
    const stored = task({ text: "x", rawLine: "- [ ] x", lineNumber: 0 });
    const expected: unknown[] = [];
    core.override = (cmd, args) => {
      if (cmd === "tasks_scan_vault") return [stored];
      if (cmd !== "task_toggle") return undefined;
      expected.push(args.expectedLine);
      throw { code: "modified", message: "line changed" };
    };
    useTasksStore.getState().retain();
    await new Promise((r) => setTimeout(r, 0));
    const toggling = useTasksStore.getState().toggle(stored);
    expect(useTasksStore.getState().tasks[0]).toMatchObject({ completed: true, rawLine: "- [x] x" });
    expect(await useTasksStore.getState().toggle(stored)).toBe(false);
    expect(await toggling).toBe(false);
    expect(expected).toEqual(["- [ ] x"]);
    expect(useTasksStore.getState().tasks[0]).toMatchObject({ completed: false, rawLine: "- [ ] x" });
    useTasksStore.getState().release();
  });

  it("follows the index only while a view holds it, and only when a note's tasks changed", async () => {
    const core = fakeCore();
    let scans = 0;
    core.override = (cmd) => (cmd === "tasks_scan_vault" ? (scans++, []) : undefined);
    const entry = (tasksDone: number) => ({ rel: "a.md", updatedMs: 1, tasksDone, tasksTotal: 2 });
    const index = (notes: object[], loadedAt: number) => useIndexStore.setState({ notes: notes as never, loadedAt });
    const settled = () => new Promise((r) => setTimeout(r, 0));
    index([entry(0)], 1);
    useTasksStore.getState().retain();
    await settled();
    index([entry(0), { rel: "b.md", updatedMs: 5, tasksDone: 0, tasksTotal: 0 }], 2);
    await settled();
    expect(scans).toBe(1);
    index([entry(1)], 3);
    await settled();
    expect(scans).toBe(2);
    useTasksStore.getState().release();
    useTasksStore.getState().release();
    index([entry(2)], 4);
    await settled();
    expect(scans).toBe(2);
  });

  it("holds the open tasks alone until a view that shows done ones holds the store", async () => {
    const core = fakeCore();
    const open = task({ id: "a.md:1", text: "open", completed: false });
    const done = task({ id: "a.md:2", text: "done", completed: true });
    let scans = 0;
    core.override = (cmd) => (cmd === "tasks_scan_vault" ? (scans++, [open, done]) : undefined);
    const settled = () => new Promise((r) => setTimeout(r, 0));
    const ids = () => useTasksStore.getState().tasks.map((t) => t.id);
    useTasksStore.getState().retain();
    await settled();
    expect([ids(), useTasksStore.getState().withDone]).toEqual([["a.md:1"], false]);
    useTasksStore.getState().retain(true);
    await settled();
    expect([scans, ids(), useTasksStore.getState().withDone]).toEqual([2, ["a.md:1", "a.md:2"], true]);
    useTasksStore.getState().release(true);
    useTasksStore.getState().release();
  });

  it("reads the vault's tasks once when a view holds the store before the index arrives, and again for another vault", async () => {
    const core = fakeCore();
    let scans = 0;
    core.override = (cmd) => (cmd === "tasks_scan_vault" ? (scans++, []) : undefined);
    const entry = (rel: string) => ({ rel, updatedMs: 1, tasksDone: 0, tasksTotal: 2 });
    const index = (notes: object[], loadedAt: number) => useIndexStore.setState({ notes: notes as never, loadedAt });
    const settled = () => new Promise((r) => setTimeout(r, 0));
    index([], 0);
    useTasksStore.getState().retain();
    await settled();
    index([entry("a.md")], 1);
    await settled();
    expect(scans).toBe(1);
    // Another vault: the index starts over, and what it brings is read anew.
    index([], 0);
    index([entry("b.md")], 2);
    await settled();
    expect(scans).toBe(2);
    useTasksStore.getState().release();
  });
});
