import { AppError, errorText, isErrorCode, isModified, isNotFound, toAppError } from "../core/appError";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { useIndexStore } from "../stores/indexStore";
import { addToast, useInterfaceStore } from "../stores/interfaceStore";
import {
  cacheNote,
  setActiveContent,
  uncacheNote,
  useNotesStore,
  type NotesState,
} from "../stores/notesStore";
import { useVersionHistoryStore } from "../stores/versionHistoryStore";
import { writingStats } from "../stores/writingStats";
import { normalizeLineEndings, restoreEnvelope } from "../../editor/envelope";
import { countWords } from "../model/words";
import { lastSegment, parentFolder } from "../model/noteText";
import { announcePathChange } from "./fsEvents";
import { refreshTree } from "./vaultChange";

// Writing the active note. Every write of it runs on one chain, in call order, so two writes
// never overlap; `contentRevision` moves on with every edit, so a finished write can tell that
// the user typed meanwhile. A
// note is clean only after the write of exactly its text has succeeded.

const get = () => useNotesStore.getState();
const set = (patch: Partial<NotesState>) => useNotesStore.setState(patch);
const ui = () => useInterfaceStore.getState();

let chain: Promise<unknown> = Promise.resolve();
let editorFlush: (() => void) | null = null;
let splitFlush: (() => Promise<boolean>) | null = null;
let savedTimer: ReturnType<typeof setTimeout> | undefined;

/** The main editor hands over edits it still holds; it may throw. */
export function registerEditorFlush(flush: (() => void) | null): void {
  editorFlush = flush;
}

export function registerSplitFlush(flush: (() => Promise<boolean>) | null): void {
  splitFlush = flush;
}

export function runSplitFlush(): Promise<boolean> {
  return splitFlush ? splitFlush() : Promise.resolve(true);
}

function onChain<T>(step: () => Promise<T>): Promise<T> {
  const run = chain.then(step, step);
  chain = run.catch(() => undefined);
  return run;
}

function flushEditor(): boolean {
  try {
    editorFlush?.();
    return true;
  } catch (error) {
    const text = errorText(error, translate);
    ui().setSaveState("error", text);
    addToast({ title: translate("toasts.vault.saveFailedTitle"), description: text, variant: "danger" });
    return false;
  }
}

/** Writes the editor's not yet serialised changes into the active note's text; false when that failed. */
export function commitPendingEdits(): boolean {
  return flushEditor();
}

function onWriteSucceeded(rel: string, text: string, hash: string, revision: number): void {
  void useVersionHistoryStore.getState().pushHistory(rel, text, { seal: false });
  writingStats.recordSave(rel, countWords(text));
  useIndexStore.getState().scheduleRefresh(2_500, [rel]);
  const s = get();
  if (s.activeRel !== rel) return;
  set({ activeHash: hash, diskConflict: null });
  if (s.contentRevision !== revision || s.activeRaw !== text) return;
  set({ isDirty: false });
  cacheNote(rel, text);
  ui().setSaveState("saved");
  clearTimeout(savedTimer);
  savedTimer = setTimeout(() => {
    if (!get().isDirty && ui().saveState === "saved") ui().setSaveState("idle");
  }, 2_000);
}

/** Steps 2 to 7 of a save: write the given text (or the active one) and sort out the answer. */
async function writeActive(text: string | undefined, force: boolean): Promise<boolean> {
  const start = get();
  if (start.activeRel === null) return true;
  if (!start.isDirty && text === undefined && !force) return true;
  // A given text becomes the active text and stays dirty until its write has succeeded, so a
  // failed write leaves it for the next autosave or flush.
  if (text !== undefined) setActiveContent(text, true);
  const s = get();
  const body = s.activeRaw;
  if (body === null || s.activeRel === null) return true;
  const rel = s.activeRel;
  const revision = s.contentRevision;
  const baseHash = force ? null : s.activeHash;
  const bom = s.activeBom;
  const contents = restoreEnvelope(body, bom, s.activeEol);
  ui().setSaveState("saving");
  try {
    const reply = await commands.noteWriteAtomic(rel, contents, baseHash);
    onWriteSucceeded(rel, body, reply.hash, revision);
    return true;
  } catch (raw) {
    const error = toAppError(raw);
    const text = errorText(error, translate);
    ui().setSaveState("error", text);
    if (isModified(error)) return afterModified(rel, body, contents, bom, revision);
    if (isNotFound(error)) {
      // Perhaps the whole vault folder went away; the tree scan tells.
      void refreshTree();
      if (get().activeRel === rel) {
        set({ diskConflict: { type: "deleted" } });
        addToast({
          title: translate("toasts.vault.externalConflictTitle"),
          description: translate("toasts.vault.externalConflictDesc"),
          variant: "warning",
        });
      }
      return false;
    }
    addToast({ title: translate("toasts.vault.saveFailedTitle"), description: `${rel}: ${text}`, variant: "danger" });
    return false;
  }
}

/**
 * The file changed since the text was loaded. When it holds exactly the bytes
 * being saved (a write that timed out and then went through), that version is ours: take its
 * hash. Otherwise the note is in conflict.
 */
async function afterModified(
  rel: string,
  body: string,
  contents: string,
  bom: boolean,
  revision: number,
): Promise<boolean> {
  try {
    const disk = await commands.noteRead(rel);
    if (get().activeRel !== rel) return false;
    const withoutMark = bom ? contents.slice(1) : contents;
    if (disk.raw === withoutMark && disk.bom === bom) {
      onWriteSucceeded(rel, body, disk.hash, revision);
      return true;
    }
    set({ diskConflict: { type: "modified" } });
  } catch (error) {
    if (isNotFound(error) && get().activeRel === rel) set({ diskConflict: { type: "deleted" } });
  }
  return false;
}

export function saveActiveNote(text?: string, options: { force?: boolean } = {}): Promise<boolean> {
  return onChain(async () => {
    if (!flushEditor()) return false;
    return writeActive(text === undefined ? undefined : normalizeLineEndings(text), options.force ?? false);
  });
}

/** Changes a note's text by program: the active note through the save path, others on disk. */
export function editNote(rel: string, transform: (text: string) => string): Promise<boolean> {
  return onChain(async () => {
    if (get().activeRel !== rel) {
      const read = await commands.noteRead(rel);
      const next = transform(read.raw);
      if (next === read.raw) return true;
      await commands.noteWriteAtomic(rel, read.bom ? `\uFEFF${next}` : next, read.hash);
      uncacheNote(rel);
      announcePathChange(rel);
      return true;
    }
    if (!flushEditor()) return false;
    const raw = get().activeRaw;
    if (raw === null) return false;
    const next = normalizeLineEndings(transform(raw));
    if (next === raw) return true;
    return writeActive(next, false);
  });
}

// How long a flush goes on saving while keys typed before it keep arriving. A click or a window
// close can reach the page ahead of keys still queued in the web view, so a burst typed just
// before a quit may still be coming in when the flush starts.
const flushSettleMs = 10_000;

/** Saves the active note and the split note; true when both are written and no conflict stands. */
export async function flushAll(settleMs = flushSettleMs): Promise<boolean> {
  const until = Date.now() + settleMs;
  let ok = false;
  for (;;) {
    const [main, split] = await Promise.all([saveActiveNote(), runSplitFlush()]);
    ok = main && split && get().diskConflict === null;
    if (!ok || !get().isDirty || Date.now() >= until) break;
    // Lets the keys still queued reach the editor before the next save.
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  return ok && !get().isDirty;
}

export type ConflictChoice = "reload" | "overwrite" | "recreate" | "keepBoth" | "close";

/** Note operations the conflict choices need from the notes store. */
export interface ConflictDeps {
  openNote(rel: string, options: { discardUnsaved: boolean }): Promise<boolean>;
  closeNote(): Promise<boolean>;
  refreshTree(): Promise<void>;
}

const copyNameLimit = 49;

/** A choice that settles the conflict without a save also ends the failed save's message. */
function clearSaveError(): void {
  if (ui().saveState === "error") ui().setSaveState("idle");
}

export async function resolveConflict(choice: ConflictChoice, deps: ConflictDeps): Promise<void> {
  const s = get();
  const rel = s.activeRel;
  if (rel === null) return;
  switch (choice) {
    case "reload":
      set({ diskConflict: null, isDirty: false });
      clearSaveError();
      await deps.openNote(rel, { discardUnsaved: true });
      return;
    case "overwrite":
      set({ diskConflict: null, isDirty: true });
      await saveActiveNote(undefined, { force: true });
      return;
    case "recreate": {
      set({ diskConflict: null, isDirty: true });
      const folder = parentFolder(rel);
      if (folder) await commands.folderEnsure(folder).catch((error: unknown) => console.error("folder_ensure failed:", error));
      await saveActiveNote(undefined, { force: true });
      return;
    }
    case "keepBoth":
      await keepBoth(rel, deps);
      return;
    case "close":
      set({ diskConflict: null, isDirty: false });
      clearSaveError();
      await deps.closeNote();
      return;
  }
}

async function keepBoth(rel: string, deps: ConflictDeps): Promise<void> {
  const s = get();
  const contents = restoreEnvelope(s.activeRaw ?? "", s.activeBom, s.activeEol);
  const base = rel.replace(/\.md$/i, "");
  let copy: string | null = null;
  let failure: unknown = new AppError("already_exists", "Every copy name is taken");
  for (let n = 1; n <= copyNameLimit && copy === null; n++) {
    const candidate = n === 1 ? `${base} (my edits).md` : `${base} (my edits ${n}).md`;
    try {
      await commands.noteCreateExact(candidate, contents);
      copy = candidate;
    } catch (error) {
      failure = error;
      if (!isErrorCode(error, "already_exists") && !isErrorCode(error, "conflict")) break;
    }
  }
  if (copy === null) {
    addToast({ title: translate("toasts.notes.keepCopyFailed"), description: errorText(failure, translate), variant: "danger" });
    return;
  }
  set({ diskConflict: null, isDirty: false });
  clearSaveError();
  await deps.refreshTree();
  await deps.openNote(rel, { discardUnsaved: true });
  const mine = copy;
  addToast({
    title: translate("toasts.notes.bothKept"),
    description: translate("toasts.notes.bothKeptDesc", { name: lastSegment(mine) }),
    variant: "success",
    action: { label: translate("toasts.notes.openMine"), onClick: () => void deps.openNote(mine, { discardUnsaved: false }) },
  });
  useIndexStore.getState().scheduleRefresh(200);
}

/** Tests only: a fresh chain and no registered flushes. */
export function resetSavingForTests(): void {
  chain = Promise.resolve();
  editorFlush = null;
  splitFlush = null;
  clearTimeout(savedTimer);
}
