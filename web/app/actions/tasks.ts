import { errorText, isModified } from "../core/appError";
import { commands, type TaskMetaPatch } from "../core/commands";
import { translate } from "../i18n/translate";
import { useIndexStore } from "../stores/indexStore";
import { addToast } from "../stores/interfaceStore";
import { loadIntoStore, useNotesStore } from "../stores/notesStore";
import { announcePathChange } from "./fsEvents";
import { flushAll } from "./saving";

// Task edits from the task views. The core rewrites the task's line on disk (refusing when the
// line is no longer what the view showed); the open note is saved first and read back after.

async function editTask(rel: string, run: () => Promise<unknown>): Promise<boolean> {
  if (useNotesStore.getState().activeRel === rel && !(await flushAll())) return false;
  try {
    await run();
  } catch (error) {
    if (isModified(error)) addToast({ title: translate("toasts.notes.taskChanged"), variant: "warning" });
    else addToast({ title: translate("toasts.notes.taskFailed"), description: errorText(error, translate), variant: "danger" });
    return false;
  }
  announcePathChange(rel);
  if (useNotesStore.getState().activeRel === rel) {
    try {
      const read = await commands.noteRead(rel);
      // Edits typed meanwhile stay; their save meets the changed file and asks what to keep.
      const s = useNotesStore.getState();
      if (s.activeRel === rel && !s.isDirty) loadIntoStore(rel, read);
    } catch (error) {
      console.error("Could not read the note back after a task edit:", error);
    }
  }
  useIndexStore.getState().scheduleRefresh(300);
  return true;
}

export function toggleTask(rel: string, lineNumber: number, expectedLine: string | null, targetState: boolean | null): Promise<boolean> {
  return editTask(rel, () => commands.taskToggle(rel, lineNumber, targetState, expectedLine));
}

export function setTaskMeta(rel: string, lineNumber: number, expectedLine: string, patch: TaskMetaPatch): Promise<boolean> {
  return editTask(rel, () => commands.taskSetMeta(rel, lineNumber, expectedLine, patch));
}
