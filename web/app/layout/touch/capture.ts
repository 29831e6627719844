import { errorText, isModified } from "../../core/appError";
import { commands } from "../../core/commands";
import { translate } from "../../i18n/translate";
import { openNote } from "../../notes/openNote";
import { normaliseEol } from "../../notes/noteText";
import { saveActiveNote } from "../../notes/saving";
import { ensureDailyNote } from "../../stats/dailyNote";
import { localDateKey } from "../../stats/dates";
import { add as addWords } from "../../stats/writingStatsStore";
import { countWords } from "../../stats/words";
import { useIndexStore } from "../../stores/indexStore";
import { addToast } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";

// Appending a captured thought to today's note: a timestamped bullet, or an open task when the
// text starts with a checkbox. The write names the hash it read, so a note changed meanwhile is
// never overwritten.

/** The lines a capture adds, without a final line break; null for a blank text. */
export function captureEntry(text: string, now: Date): string | null {
  const trimmed = normaliseEol(text).trim();
  if (!trimmed) return null;
  const [first, ...rest] = trimmed.split("\n");
  const task = /^\[\s*\]\s*/.exec(first);
  const pad = (n: number) => String(n).padStart(2, "0");
  const head = task ? `- [ ] ${first.slice(task[0].length)}` : `- ${pad(now.getHours())}:${pad(now.getMinutes())} ${first}`;
  return [head, ...rest.map((line) => (line.trim() === "" ? "" : `  ${line}`))].join("\n");
}

/** The note's raw text (as read, own line endings) with the entry appended in those line endings. */
export function appendEntry(raw: string, entry: string): string {
  const eol = raw.includes("\r\n") ? "\r\n" : "\n";
  const body = raw === "" || raw.endsWith("\n") ? raw : raw + eol;
  return body + entry.split("\n").join(eol) + eol;
}

/** Appends to today's note; answers its rel, or null after telling the user what went wrong. */
export async function appendToDailyNote(text: string, now = new Date()): Promise<string | null> {
  const entry = captureEntry(text, now);
  if (entry === null) return null;
  try {
    const { rel } = await ensureDailyNote(localDateKey(now));
    const notes = useNotesStore.getState();
    if (notes.activeRel === rel && notes.isDirty && !(await saveActiveNote())) return null;
    const read = await commands.noteRead(rel);
    const next = appendEntry(read.raw, entry);
    await commands.noteWriteAtomic(rel, read.bom ? `\uFEFF${next}` : next, read.hash);
    const after = useNotesStore.getState();
    if (after.activeRel === rel && !after.isDirty) await openNote(rel, { discardUnsaved: true });
    useIndexStore.getState().scheduleRefresh(300, [rel]);
    addWords(countWords(entry));
    return rel;
  } catch (error) {
    addToast(
      isModified(error)
        ? { title: translate("toasts.notes.captureChanged"), variant: "danger" }
        : { title: translate("toasts.notes.captureFailed"), description: errorText(error, translate), variant: "danger" },
    );
    return null;
  }
}
