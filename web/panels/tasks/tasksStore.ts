import { useEffect } from "react";
import { create } from "zustand";
import { setTaskMeta as setTaskMetaInNote, toggleTask as toggleTaskInNote } from "../../app/actions/tasks";
import { commands } from "../../app/core/commands";
import type { TaskRecord } from "../../app/model/dates";
import { useIndexStore } from "../../app/stores/indexStore";
import { taskFingerprint, toggledLine, type TaskMetaPatch } from "./taskRules";

// Every task line of the vault, shared by the task views. One scan runs at a time and requests
// during it collapse into one more; while any view holds the store it follows the index.

interface State {
  tasks: TaskRecord[];
  loading: boolean;
  loaded: boolean;
  /** Whether `tasks` holds the done tasks too, or the open ones alone. */
  withDone: boolean;
  error: string | null;
}

interface Actions {
  refresh(): Promise<void>;
  toggle(task: TaskRecord): Promise<boolean>;
  setMeta(task: TaskRecord, patch: TaskMetaPatch): Promise<boolean>;
  retain(done?: boolean): void;
  release(done?: boolean): void;
}

let inFlight: Promise<void> | null = null;
let rerun = false;
const busy = new Set<string>();
let users = 0;
// The views holding the store that show done tasks too; the others need the open ones alone,
// about half of a vault's task lines.
let doneUsers = 0;
let fingerprint = "";
// A scan begun before the index of the open vault first arrived already read what that index
// will say; its arrival alone is no reason to read every task of the vault again.
let scannedBeforeIndex = false;

const currentFingerprint = () => taskFingerprint(useIndexStore.getState().notes);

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

async function scan(set: (s: Partial<State>) => void): Promise<void> {
  if (useIndexStore.getState().loadedAt === 0) scannedBeforeIndex = true;
  set({ loading: true });
  try {
    const withDone = doneUsers > 0;
    const scanned = await commands.tasksScanVault(false);
    const tasks = compactTasks(withDone ? scanned : scanned.filter((task) => !task.completed));
    set({ tasks, withDone, loading: false, loaded: true, error: null });
  } catch (error) {
    console.error("Failed to scan tasks:", error);
    set({ loading: false, loaded: true, error: String(error instanceof Error ? error.message : error) });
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

export const useTasksStore = create<State & Actions>()((set, get) => ({
  tasks: [],
  loading: false,
  loaded: false,
  withDone: false,
  error: null,
  refresh() {
    if (inFlight) {
      rerun = true;
      return inFlight;
    }
    inFlight = scan(set).finally(() => {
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
      set({
        tasks: get().tasks.map((t) => (t.id === task.id ? { ...t, completed: target, rawLine: t.rawLine && toggledLine(t.rawLine, target) } : t)),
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
    users += 1;
    if (done) doneUsers += 1;
    if (users === 1) {
      fingerprint = currentFingerprint();
      void get().refresh();
    } else if (done && doneUsers === 1 && !get().withDone) {
      void get().refresh();
    }
  },
  release(done = false) {
    users = Math.max(0, users - 1);
    if (done) doneUsers = Math.max(0, doneUsers - 1);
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
