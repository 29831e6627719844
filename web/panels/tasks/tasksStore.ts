import { useEffect } from "react";
import { create } from "zustand";
import { setTaskMeta as setTaskMetaInNote, toggleTask as toggleTaskInNote } from "../../app/actions/tasks";
import { commands } from "../../app/core/commands";
import { addDays, localDateKey, type TaskRecord } from "../../app/model/dates";
import { useIndexStore } from "../../app/stores/indexStore";
import { summariseTasks, taskFingerprint, toggledLine, withoutTask, type TaskMetaPatch, type TasksSummary } from "./taskRules";

// The vault's task lines, shared by the task views, and the Home widget's summary of the open
// ones. A view that lists tasks holds the whole list; the widget holds only its summary, and the
// list is dropped once no view lists it. One scan runs at a time and requests during it collapse
// into one more; while any view holds the store it follows the index.

interface State {
  tasks: TaskRecord[];
  loading: boolean;
  /** Whether `tasks` holds the list a view asked for. */
  loaded: boolean;
  /** Whether `tasks` holds the done tasks too, or the open ones alone. */
  withDone: boolean;
  /** The widget's summaries, for the day it shows and the next one; null until first read. */
  summaries: TasksSummary[] | null;
  error: string | null;
}

interface Actions {
  refresh(): Promise<void>;
  toggle(task: TaskRecord): Promise<boolean>;
  setMeta(task: TaskRecord, patch: TaskMetaPatch): Promise<boolean>;
  retain(done?: boolean): void;
  release(done?: boolean): void;
  retainSummary(): void;
  releaseSummary(): void;
  /** Makes sure the summaries hold `day` and the day after it. */
  showDay(day: string): void;
}

let inFlight: Promise<void> | null = null;
let rerun = false;
const busy = new Set<string>();
let users = 0;
// The views that list tasks; the others hold the summary alone.
let listUsers = 0;
// The views holding the store that show done tasks too; the others need the open ones alone,
// about half of a vault's task lines.
let doneUsers = 0;
let fingerprint = "";
// The day the widget shows; the summaries are made for it and the day after, so the widget turns
// to the next day at midnight without reading the vault.
let summaryDay: string | null = null;
// A scan begun before the index of the open vault first arrived already read what that index
// will say; its arrival alone is no reason to read every task of the vault again.
let scannedBeforeIndex = false;

const currentFingerprint = () => taskFingerprint(useIndexStore.getState().notes);

function summariesOf(tasks: readonly TaskRecord[]): TasksSummary[] {
  const day = summaryDay ?? localDateKey();
  return [summariseTasks(tasks, day), summariseTasks(tasks, addDays(day, 1))];
}

/** The summary of `day` among `summaries`, else the latest one there is. */
export function summaryFor(summaries: readonly TasksSummary[] | null, day: string): TasksSummary | undefined {
  if (!summaries) return undefined;
  return summaries.find((s) => s.day === day) ?? summaries[summaries.length - 1];
}

const noTags: string[] = [];

/**
 * The scan's tasks in a compact form: a vault of ten thousand notes holds about eighty thousand
 * task lines, held while any task view is shown. The texts each note's tasks repeat (its path,
 * title and folder) are kept once, a task's text shares the characters of its line where the line
 * holds it as written, and every record takes one shape.
 */
export function compactTasks(tasks: readonly TaskRecord[]): TaskRecord[] {
  const shared = new Map<string, string>();
  const once = (text: string): string => {
    const known = shared.get(text);
    if (known !== undefined) return known;
    shared.set(text, text);
    return text;
  };
  return tasks.map((task) => {
    const at = task.rawLine ? task.rawLine.lastIndexOf(task.text) : -1;
    return {
      id: task.id,
      rel: once(task.rel),
      noteTitle: once(task.noteTitle),
      folderRel: task.folderRel === undefined ? undefined : once(task.folderRel),
      lineNumber: task.lineNumber,
      rawLine: task.rawLine,
      text: at >= 0 && task.rawLine ? task.rawLine.slice(at, at + task.text.length) : task.text,
      completed: task.completed,
      dueDate: task.dueDate,
      dueTime: task.dueTime,
      tags: task.tags === undefined ? undefined : task.tags.length === 0 ? noTags : task.tags.map(once),
    };
  });
}

async function scan(set: (s: Partial<State>) => void, get: () => State): Promise<void> {
  if (useIndexStore.getState().loadedAt === 0) scannedBeforeIndex = true;
  set({ loading: true });
  try {
    const withDone = listUsers > 0 && doneUsers > 0;
    const scanned = await commands.tasksScanVault(false, !withDone);
    const open = scanned.filter((task) => !task.completed);
    // A view that closed while the vault was read leaves nothing to list it for.
    const listed = listUsers > 0;
    set({
      tasks: listed ? compactTasks(withDone ? scanned : open) : [],
      withDone: listed && withDone,
      summaries: users - listUsers > 0 || get().summaries !== null ? summariesOf(open) : null,
      loading: false,
      loaded: listed,
      error: null,
    });
  } catch (error) {
    console.error("Failed to scan tasks:", error);
    set({
      loading: false,
      loaded: listUsers > 0,
      summaries: get().summaries ?? [],
      error: String(error instanceof Error ? error.message : error),
    });
  }
}

async function guarded(task: TaskRecord, run: () => Promise<boolean>): Promise<boolean> {
  if (busy.has(task.id)) return false;
  busy.add(task.id);
  try {
    return await run();
  } finally {
    busy.delete(task.id);
  }
}

// Who holds the store counts in `users`: the first to hold it reads the vault, as the store did
// not follow the index meanwhile.
function hold(): boolean {
  users += 1;
  if (users > 1) return false;
  fingerprint = currentFingerprint();
  return true;
}

export const useTasksStore = create<State & Actions>()((set, get) => ({
  tasks: [],
  loading: false,
  loaded: false,
  withDone: false,
  summaries: null,
  error: null,
  refresh() {
    if (inFlight) {
      rerun = true;
      return inFlight;
    }
    inFlight = scan(set, get).finally(() => {
      inFlight = null;
      if (rerun) {
        rerun = false;
        void get().refresh();
      }
    });
    return inFlight;
  },
  toggle: (task) =>
    guarded(task, async () => {
      const target = !task.completed;
      const expected = task.rawLine ?? null;
      const { loaded, summaries } = get();
      const tasks = get().tasks.map((t) => (t.id === task.id ? { ...t, completed: target, rawLine: t.rawLine && toggledLine(t.rawLine, target) } : t));
      set({
        tasks,
        summaries:
          summaries === null ? null : loaded ? summariesOf(tasks.filter((t) => !t.completed)) : target ? summaries.map((s) => withoutTask(s, task.id)) : summaries,
      });
      const done = await toggleTaskInNote(task.rel, task.lineNumber, expected, target);
      await get().refresh();
      return done;
    }),
  setMeta: (task, patch) =>
    guarded(task, async () => {
      const done = await setTaskMetaInNote(task.rel, task.lineNumber, task.rawLine ?? "", patch);
      await get().refresh();
      return done;
    }),
  retain(done = false) {
    listUsers += 1;
    if (done) doneUsers += 1;
    if (hold() || !get().loaded || (done && !get().withDone)) void get().refresh();
  },
  release(done = false) {
    users = Math.max(0, users - 1);
    listUsers = Math.max(0, listUsers - 1);
    if (done) doneUsers = Math.max(0, doneUsers - 1);
    // What no view lists is not kept; the widget's summary stays.
    if (listUsers === 0 && get().loaded) set({ tasks: [], loaded: false, withDone: false });
  },
  retainSummary() {
    if (hold()) void get().refresh();
    else if (get().summaries === null) {
      if (get().loaded) set({ summaries: summariesOf(get().tasks.filter((t) => !t.completed)) });
      else void get().refresh();
    }
  },
  releaseSummary() {
    users = Math.max(0, users - 1);
  },
  showDay(day) {
    summaryDay = day;
    const { summaries, loaded, tasks } = get();
    if (summaries === null) return;
    const next = addDays(day, 1);
    if (summaries.some((s) => s.day === day) && summaries.some((s) => s.day === next)) return;
    if (loaded) set({ summaries: summariesOf(tasks.filter((t) => !t.completed)) });
    else void get().refresh();
  },
}));

useIndexStore.subscribe((state, previous) => {
  if (state.loadedAt === previous.loadedAt) return;
  // A reset (another vault) makes every earlier scan stale.
  const firstLoad = previous.loadedAt === 0 && scannedBeforeIndex;
  scannedBeforeIndex = false;
  if (users === 0) return;
  const next = currentFingerprint();
  if (next === fingerprint) return;
  fingerprint = next;
  if (!firstLoad) void useTasksStore.getState().refresh();
});

/**
 * The task list for a view that shows it: holds the store while mounted. Without `done` the list
 * may hold the open tasks alone; with it, the list counts as loaded once it holds the done ones.
 */
export function useTasks({ done = false }: { done?: boolean } = {}): Pick<State, "tasks" | "loading" | "loaded" | "error"> & {
  retry: () => Promise<void>;
} {
  useEffect(() => {
    useTasksStore.getState().retain(done);
    return () => useTasksStore.getState().release(done);
  }, [done]);
  const tasks = useTasksStore((s) => s.tasks);
  const loading = useTasksStore((s) => s.loading);
  const loaded = useTasksStore((s) => s.loaded && (!done || s.withDone));
  const error = useTasksStore((s) => s.error);
  return { tasks, loading, loaded, error, retry: useTasksStore.getState().refresh };
}

/** The widget's summaries, null until first read: holds the store while mounted. */
export function useTasksSummaries(): TasksSummary[] | null {
  useEffect(() => {
    useTasksStore.getState().retainSummary();
    return () => useTasksStore.getState().releaseSummary();
  }, []);
  return useTasksStore((s) => s.summaries);
}
