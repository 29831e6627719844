import type { TaskRecord } from "../../app/model/dates";
import { escapeRegExp } from "../../app/model/literalPattern";
import { taskDisplayText } from "../tasks/taskRules";

// The task hub's pure rules: which tasks a filter keeps, how they group by note, a row's label,
// and which rows of the long list are drawn.

export type HubMode = "pending" | "all" | "completed";

export interface HubFilter {
  mode: HubMode;
  tag: string | null;
  text: string;
}

export function filterHubTasks<T extends TaskRecord>(tasks: readonly T[], f: HubFilter): T[] {
  const needle = f.text.trim().toLowerCase();
  return tasks.filter(
    (t) =>
      (f.mode === "all" || t.completed === (f.mode === "completed")) &&
      (f.tag === null || (t.tags ?? []).includes(f.tag)) &&
      (!needle || t.text.toLowerCase().includes(needle) || t.noteTitle.toLowerCase().includes(needle) || t.rel.toLowerCase().includes(needle)),
  );
}

export interface HubGroup<T> {
  rel: string;
  title: string;
  folder: string;
  tasks: T[];
}

export function groupByNote<T extends TaskRecord>(tasks: readonly T[]): HubGroup<T>[] {
  const groups = new Map<string, HubGroup<T>>();
  for (const t of tasks) {
    let g = groups.get(t.rel);
    if (!g) groups.set(t.rel, (g = { rel: t.rel, title: t.noteTitle, folder: t.folderRel ?? "", tasks: [] }));
    g.tasks.push(t);
  }
  return [...groups.values()];
}

export function hubTagList(tasks: readonly TaskRecord[]): string[] {
  return [...new Set(tasks.flatMap((t) => t.tags ?? []))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}


/** The task's text without its due tokens and its own tags; its raw text when nothing is left. */
export function hubLabel(task: Pick<TaskRecord, "text" | "tags">): string {
  let label = taskDisplayText(task.text);
  for (const tag of task.tags ?? []) {
    label = label.replace(new RegExp(`(^|\\s)#${escapeRegExp(tag)}(?=\\s|$|[,.;:!?)])`, "giu"), "$1 ");
  }
  label = label.replace(/\s+/gu, " ").trim();
  return label || task.text;
}

/** The first and the end index of the rows to draw, by their tops (one more entry: the total). */
export function visibleRange(tops: readonly number[], scrollTop: number, height: number, overscan = 8): [number, number] {
  const count = tops.length - 1;
  const find = (y: number) => {
    let lo = 0;
    let hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (tops[mid + 1] <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return [Math.max(0, find(scrollTop) - overscan), Math.min(count, find(scrollTop + height) + 1 + overscan)];
}
