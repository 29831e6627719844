import { addDays, bucketTasks, keyToDate, type TaskRecord } from "../../app/model/dates";

// The pure rules of the task views: when the list must be scanned again, how a task's text is
// shown, which rows the widget shows, and the patch the date and tags editor sends.

/**
 * What the index says about every note with tasks, as two 32-bit FNV-1a hashes of each such
 * note's rel, time and counts; a change means the task list may be stale. Held while any task
 * view is shown, so a large vault's notes are hashed rather than joined into one long text.
 */
export function taskFingerprint(entries: readonly { rel: string; updatedMs: number; tasksDone: number; tasksTotal: number }[]): string {
  let low = 0x811c9dc5;
  let high = 0x050c5d1f;
  let notes = 0;
  const mix = (text: string) => {
    for (let at = 0; at < text.length; at++) {
      const unit = text.charCodeAt(at);
      low = Math.imul(low ^ unit, 0x01000193);
      high = Math.imul(high ^ unit, 0x01000193) ^ (low >>> 15);
    }
  };
  for (const e of entries) {
    if (e.tasksTotal <= 0) continue;
    notes += 1;
    mix(`${e.rel}\u0000${e.updatedMs}:${e.tasksDone}/${e.tasksTotal}\u0000`);
  }
  return `${notes}:${(low >>> 0).toString(36)}:${(high >>> 0).toString(36)}`;
}

const kDueToken = /(^|\s)(?:@|due:)\d{4}-\d{2}-\d{2}(?:T\d{2}:\d{2})?(?=\s|$|[,.;)])/gu;
const kEmojiDue = /\u{1F4C5}\s*\d{4}-\d{2}-\d{2}/gu;

/** The task's text without its due tokens; the raw text when nothing else is left. */
export function taskDisplayText(text: string): string {
  const shown = text
    .replace(kDueToken, "$1 ")
    .replace(kEmojiDue, " ")
    .replace(/\s{2,}/gu, " ")
    .replace(/\s+([,.;)])/gu, "$1")
    .trim();
  return shown || text;
}

/** The line with its checkbox set, as the note will hold it once the toggle lands. */
export function toggledLine(rawLine: string, completed: boolean): string {
  return rawLine.replace(/^(\s*[-*]\s*)\[[ xX]\]/, `$1[${completed ? "x" : " "}]`);
}

export type WidgetPlacement = "home" | "floating" | "left" | "right";

export type WidgetGroupKey = "overdue" | "today" | "upcoming" | "later" | "someday";

/** One due-date group of the widget's summary: how many open tasks it holds and its first ones. */
export interface SummaryGroup {
  key: WidgetGroupKey;
  count: number;
  first: TaskRecord[];
}

/** What the widget shows of the open tasks on one day: its non-empty groups in order and the total. */
export interface TasksSummary {
  day: string;
  open: number;
  groups: SummaryGroup[];
}

export interface WidgetGroup {
  key: WidgetGroupKey;
  count: number;
  shown: TaskRecord[];
}

const groupOrder = ["overdue", "today", "upcoming", "later", "someday"] as const;

// The most rows any placement shows of a group, and a margin for the rows that move up while
// tasks ticked from the widget wait for the next scan.
const kSummaryRows = 5 + 15;

/** The widget's summary of the open tasks among `tasks`, as bucketed on `day`. */
export function summariseTasks(tasks: readonly TaskRecord[], day: string, rows = kSummaryRows): TasksSummary {
  const buckets = bucketTasks(tasks, day);
  const groups = groupOrder
    .filter((key) => buckets[key].length > 0)
    .map((key) => ({ key, count: buckets[key].length, first: buckets[key].slice(0, rows) }));
  return { day, open: groups.reduce((sum, g) => sum + g.count, 0), groups };
}

/** The summary with one task taken out, as when it is ticked. */
export function withoutTask(summary: TasksSummary, id: string): TasksSummary {
  let open = summary.open;
  const groups = summary.groups
    .map((group) => {
      const first = group.first.filter((task) => task.id !== id);
      if (first.length === group.first.length) return group;
      open -= 1;
      return { ...group, count: group.count - 1, first };
    })
    .filter((group) => group.count > 0);
  return { day: summary.day, open, groups };
}

function rowsFor(placement: WidgetPlacement, key: string): number {
  if (placement === "home") return key === "today" ? 5 : 3;
  return placement === "floating" ? 5 : 3;
}

/** The widget's groups with the rows each shows, and how many rows were left out. */
export function widgetGroups(summary: TasksSummary, placement: WidgetPlacement): { groups: WidgetGroup[]; hidden: number } {
  const groups = summary.groups.map((group) => ({ key: group.key, count: group.count, shown: group.first.slice(0, rowsFor(placement, group.key)) }));
  return { groups, hidden: groups.reduce((sum, g) => sum + g.count - g.shown.length, 0) };
}

export const kQuickTimes = ["09:00", "12:00", "15:00", "18:00"] as const;
const kTagPattern = /^[\p{L}\p{N}_-]+(?:\/[\p{L}\p{N}_-]+)*$/u;

/** A typed tag as stored: without leading "#", lower case; null when it is no valid tag, "" when empty. */
export function normaliseTag(typed: string): string | null {
  const tag = typed.trim().replace(/^#+/, "").toLowerCase();
  if (!tag) return "";
  return kTagPattern.test(tag) ? tag : null;
}

/** The next Monday strictly after the day. */
export function nextMonday(today: string): string {
  const weekday = keyToDate(today).getDay();
  return addDays(today, (8 - weekday) % 7 || 7);
}

export interface TaskMetaPatch {
  dueDate?: string;
  dueTime?: string;
  clearDue?: boolean;
  addTags?: string[];
  removeTags?: string[];
}

export interface TaskMetaDraft {
  date: string | null;
  time: string;
  tags: string[];
}

/** Only what changes between the task and the editor's state. */
export function taskMetaPatch(task: Pick<TaskRecord, "dueDate" | "dueTime" | "tags">, draft: TaskMetaDraft): TaskMetaPatch {
  const patch: TaskMetaPatch = {};
  if (draft.date === null) {
    if (task.dueDate) patch.clearDue = true;
  } else if (draft.date !== (task.dueDate ?? null) || draft.time !== (task.dueTime ?? "")) {
    patch.dueDate = draft.date;
    if (draft.time) patch.dueTime = draft.time;
  }
  const before = task.tags ?? [];
  const lower = (list: readonly string[]) => new Set(list.map((t) => t.toLowerCase()));
  const had = lower(before);
  const has = lower(draft.tags);
  const removeTags = before.filter((t) => !has.has(t.toLowerCase()));
  const addTags = draft.tags.filter((t) => !had.has(t.toLowerCase()));
  if (removeTags.length) patch.removeTags = removeTags;
  if (addTags.length) patch.addTags = addTags;
  return patch;
}

/** The vault's tags offered for the typed text: not chosen yet, containing it, at most six. */
export function tagSuggestions(vaultTags: readonly string[], chosen: readonly string[], typed: string): string[] {
  const taken = new Set(chosen.map((t) => t.toLowerCase()));
  const needle = typed.trim().replace(/^#+/, "").toLowerCase();
  return vaultTags.filter((t) => !taken.has(t.toLowerCase()) && t.toLowerCase().includes(needle)).slice(0, 6);
}
