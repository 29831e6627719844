import { errorText, isModified } from "../core/appError";
import { translate } from "../i18n/translate";
import { useIndexStore } from "../stores/indexStore";
import { addToast } from "../stores/interfaceStore";
import { useNotesStore } from "../stores/notesStore";
import { useTabsStore } from "../stores/tabsStore";
import { writingStats } from "../stores/writingStats";
import { findOrCreateDailyNote, todayKey } from "./daily";
import { detectLineEnding, normalizeLineEndings } from "../../editor/envelope";
import { countWords } from "../model/words";
import { editNote, flushAll, runSplitFlush } from "./saving";
import { handleVaultFsChange, refreshTree } from "./vaultChange";

// Quick capture: a captured text becomes one entry at the end of a note. The note's open
// editor never loses an edit to it: the entry goes through the save chain onto the editor's
// own text, and a note open anywhere is saved first.

const pad = (n: number) => String(n).padStart(2, "0");

/** The captured text as a list entry (LF, no final line break): a task, or a timed bullet. */
export function captureEntry(text: string, now = new Date()): string {
  const [first, ...rest] = normalizeLineEndings(text).trim().split("\n");
  const task = /^\[ *\] */.exec(first);
  const head = task ? `- [ ] ${first.slice(task[0].length)}` : `- ${pad(now.getHours())}:${pad(now.getMinutes())} ${first}`;
  return [head, ...rest.map((line) => (line.trim() === "" ? "" : `  ${line}`))].join("\n");
}

/** The note's text with the entry appended, in the note's own kind of line break. */
export function appendEntry(noteText: string, entry: string): string {
  const eol = detectLineEnding(noteText);
  const text = normalizeLineEndings(noteText);
  const next = `${text}${text && !text.endsWith("\n") ? "\n" : ""}${entry}\n`;
  return eol === "\r\n" ? next.replace(/\n/g, "\r\n") : next;
}

function failed(error?: unknown): null {
  if (error !== undefined && isModified(error)) {
    addToast({ title: translate("toasts.notes.captureChanged"), variant: "danger" });
  } else {
    addToast({
      title: translate("toasts.notes.captureFailed"),
      description: error === undefined ? undefined : errorText(error, translate),
      variant: "danger",
    });
  }
  return null;
}

/** Appends a captured text to the note `rel`; answers the rel, or null after a toast. */
export async function appendToNote(rel: string, text: string): Promise<string | null> {
  if (text.trim() === "") return null;
  const entry = captureEntry(text);
  if (useTabsStore.getState().secondaryTab === rel && !(await runSplitFlush())) return failed();
  const active = useNotesStore.getState().activeRel === rel;
  // An open note with edits that cannot be saved takes no capture: its bar or toast says why.
  if (active && !(await flushAll())) return failed();
  try {
    // For the open note this writes the editor's current text plus the entry on the save chain;
    // for any other note it reads the disk and writes on the hash of that read.
    if (!(await editNote(rel, (current) => appendEntry(current, entry)))) {
      // The open note's save failed after the entry went into its text: the note stays unsaved
      // (its bar or toast says why) and is written with the entry on the next save. The capture
      // is taken; asking again would add the entry twice.
      const now = useNotesStore.getState();
      const taken = active && now.activeRel === rel && now.isDirty && normalizeLineEndings(now.activeRaw ?? "").includes(`${entry}\n`);
      if (!taken) return null;
    }
  } catch (error) {
    return failed(error);
  }
  // Opened while the capture was on its way: the editor holds the text from before the entry.
  if (!active && useNotesStore.getState().activeRel === rel) await handleVaultFsChange({ paths: [rel], fullRefresh: false });
  useIndexStore.getState().scheduleRefresh(300);
  writingStats.addCaptured(countWords(text));
  return rel;
}

/** Appends a captured text to today's daily note, creating that note when needed. */
export async function appendToDailyNote(text: string): Promise<string | null> {
  if (text.trim() === "") return null;
  let rel: string;
  try {
    const daily = await findOrCreateDailyNote(todayKey());
    rel = daily.rel;
    if (daily.created) await refreshTree();
  } catch (error) {
    return failed(error);
  }
  return appendToNote(rel, text);
}
