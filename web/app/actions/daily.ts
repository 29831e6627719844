import { askCaretInNewNote, dropHeldKeys, holdTypedKeys } from "../../editor/focus/newNoteCaret";
import { errorText } from "../core/appError";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { relinkAfterMoves, takeIndexSnapshot, type Move } from "./relink";
import { normalizeDailyFolder } from "../model/dates";
import { useConfigStore } from "../stores/configStore";
import { useIndexStore } from "../stores/indexStore";
import { useNotesStore } from "../stores/notesStore";
import { addToast, useInterfaceStore } from "../stores/interfaceStore";
import { remapPath } from "./entries";
import { openNote } from "./openNote";
import { flushAll } from "./saving";
import { handleVaultFsChange, refreshTree } from "./vaultChange";

// Today's note. The daily-note layout and templates belong to the writing statistics module;
// it registers its `ensureDailyNote` here. Until then a daily note is "<folder>/<date>.md".

export type EnsureDailyNote = (dateKey: string) => Promise<{ rel: string; created: boolean; template?: string }>;

export function todayKey(now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

let ensure: EnsureDailyNote = async (dateKey) => {
  const folder = useConfigStore.getState().config.editor.dailyNoteFolder.replace(/^\/+|\/+$/g, "");
  const rel = folder ? `${folder}/${dateKey}.md` : `${dateKey}.md`;
  const [exists] = await commands.pathsExist([rel]);
  if (exists) return { rel, created: false };
  if (folder) await commands.folderEnsure(folder);
  await commands.noteCreateExact(rel, `# ${dateKey}\n`);
  return { rel, created: true };
};

export function registerEnsureDailyNote(next: EnsureDailyNote): void {
  ensure = next;
}

/** Finds or creates the daily note of a date with the registered rule. */
export const findOrCreateDailyNote: EnsureDailyNote = (dateKey) => ensure(dateKey);

export async function openDailyNote(dateKey = todayKey()): Promise<void> {
  // What is typed while the note is found or made belongs in it, not in the note open before.
  holdTypedKeys();
  try {
    const { rel, created, template } = await ensure(dateKey);
    if (created) await refreshTree();
    if (useNotesStore.getState().activeRel === rel) dropHeldKeys();
    else askCaretInNewNote(rel);
    if (!(await openNote(rel))) dropHeldKeys();
    if (created) {
      useIndexStore.getState().scheduleRefresh(200);
      addToast({
        title: translate("toasts.notes.dailyCreated", { date: dateKey }),
        description: template ? translate("toasts.notes.dailyTemplate", { template }) : undefined,
        variant: "success",
      });
    }
  } catch (error) {
    dropHeldKeys();
    addToast({ title: translate("toasts.notes.dailyFailed"), description: errorText(error, translate), variant: "danger" });
  }
}

export const createDailyNote = () => openDailyNote();

/** Files the daily notes into year and month folders; answers how many moved, or null. */
export async function reorganiseDailyNotes(): Promise<number | null> {
  if (!(await flushAll())) {
    addToast({ title: translate("toasts.notes.saveBeforeMove"), variant: "danger" });
    return null;
  }
  const snapshot = await takeIndexSnapshot();
  let result;
  try {
    result = await commands.dailyNotesReorganise(normalizeDailyFolder(useConfigStore.getState().config.editor.dailyNoteFolder));
  } catch (error) {
    addToast({ title: translate("toasts.notes.dailyReorganiseFailed"), description: errorText(error, translate), variant: "danger" });
    return null;
  }
  const moves: Move[] = result.moved.map(({ from, to }) => ({ rel: from, nextRel: to }));
  const ui = useInterfaceStore.getState();
  for (const { rel, nextRel } of moves) {
    ui.remapExpandedFolders(rel, nextRel);
    remapPath(rel, nextRel);
  }
  if (moves.length > 0) {
    await refreshTree();
    useIndexStore.getState().scheduleRefresh(200);
    try {
      await relinkAfterMoves(snapshot, moves, (paths) => handleVaultFsChange({ paths, fullRefresh: false }));
    } catch (error) {
      console.error("Updating links after a rename failed:", error);
    }
  }
  const skipped = result.skipped.length;
  addToast({
    title:
      moves.length === 0
        ? translate("toasts.notes.dailyNoneToMove")
        : translate("toasts.notes.dailyMoved", { count: moves.length }),
    description: skipped > 0 ? translate("toasts.notes.dailySkipped", { count: skipped }) : undefined,
    variant: skipped > 0 ? "warning" : "success",
  });
  return moves.length;
}
