import { describe, expect, it } from "vitest";
import type { TaskRecord } from "../../app/model/dates";
import { filterHubTasks, groupByNote, hubLabel, hubTagList, visibleRange } from "./hubRules";

const t = (text: string, over: Partial<TaskRecord> = {}): TaskRecord => ({ id: text, rel: "a.md", noteTitle: "A", lineNumber: 1, text, completed: false, tags: [], ...over });

describe("task hub rules", () => {
  it.each([
    ["Call Ann #work due:2025-03-04", ["work"], "Call Ann"],
    ["#work", ["work"], "#work"],
    ["Plan #Work then #workshop", ["work"], "Plan then #workshop"],
    ["Fix #a/b! now", ["a/b"], "Fix ! now"],
    ["mail#work stays", ["work"], "mail#work stays"],
  ])("labels %j", (text, tags, label) => expect(hubLabel({ text, tags })).toBe(label));

  it("keeps pending tasks tagged exactly with the tag whose text, title or rel hold the filter", () => {
    const tasks = [
      t("ann one", { tags: ["work"] }),
      t("ann done", { tags: ["work"], completed: true }),
      t("other", { tags: ["work"], noteTitle: "Ann's list" }),
      t("other2", { tags: ["work"], rel: "people/ann.md" }),
      t("ann", { tags: ["Work"] }),
      t("ann", { tags: ["workshop"] }),
      t("none", { tags: ["work"] }),
    ];
    expect(filterHubTasks(tasks, { mode: "pending", tag: "work", text: " ANN " }).map((x) => x.id)).toEqual(["ann one", "other", "other2"]);
    expect(filterHubTasks(tasks, { mode: "completed", tag: null, text: "" }).map((x) => x.id)).toEqual(["ann done"]);
  });

  it("groups by note in order of first appearance and lists tags in code-unit order", () => {
    const tasks = [t("1", { rel: "b.md", noteTitle: "B", tags: ["b", "Z"] }), t("2", { tags: ["a"] }), t("3", { rel: "b.md", tags: ["b"] })];
    expect(groupByNote(tasks).map((g) => [g.rel, g.title, g.tasks.map((x) => x.id)])).toEqual([
      ["b.md", "B", ["1", "3"]],
      ["a.md", "A", ["2"]],
    ]);
    expect(hubTagList(tasks)).toEqual(["Z", "a", "b"]);
  });

  it.each([
    [0, 100, [0, 9]],
    [500, 100, [22, 34]],
    [10_000 * 20 - 100, 100, [9992, 10_000]],
  ])("draws only the rows near the view at %d", (top, height, range) => {
    const tops = Array.from({ length: 10_001 }, (_, i) => i * 20);
    expect(visibleRange(tops, top, height, 3)).toEqual(range);
  });
});
