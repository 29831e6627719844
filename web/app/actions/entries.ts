import { askCaretInNewNote, dropHeldKeys, holdTypedKeys } from "../../editor/focus/newNoteCaret";
import { dropEditorStates, renameEditorStates } from "../../editor/editorCaches";
import { AppError, errorText } from "../core/appError";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { useLayoutStore } from "../stores/layoutStore";
import { relinkAfterRename, takeIndexSnapshot } from "./relink";
import { useConfigStore } from "../stores/configStore";
import { useIndexStore } from "../stores/indexStore";
import { addToast, useInterfaceStore } from "../stores/interfaceStore";
import { useNavigationStore } from "../stores/navigationStore";
import { isNoteCard, noteCardPath, type SectionRecord } from "../model/sections";
import { cacheNote, useNotesStore } from "../stores/notesStore";
import { useTabsStore } from "../stores/tabsStore";
import { isUnder, lastSegment, noteName, remapUnder } from "../model/noteText";
import { closeNote, openNote } from "./openNote";
import { flushAll, runSplitFlush, saveActiveNote } from "./saving";
import { handleVaultFsChange, refreshTree } from "./vaultChange";

// Creating, renaming, moving and deleting entries of the vault, so that tabs, history, pins,
// recent notes, the index and links follow each change.

const get = () => useNotesStore.getState();
const refreshIndexSoon = (ms = 200) => useIndexStore.getState().scheduleRefresh(ms);

/**
 * Creates a note under a free numbered name and opens it. A failure to create is passed on
 * without a toast; `opened` is false when opening gave way (the opener has said why).
 */
export async function createNoteOrThrow(parentRel = "", name = "Untitled"): Promise<{ rel: string; opened: boolean }> {
  holdTypedKeys();
  let entry;
  try {
    entry = await commands.noteCreate(parentRel, name);
    await refreshTree();
  } catch (error) {
    dropHeldKeys();
    throw error;
  }
  askCaretInNewNote(entry.rel);
  if (!(await openNote(entry.rel))) {
    dropHeldKeys();
    return { rel: entry.rel, opened: false };
  }
  refreshIndexSoon();
  return { rel: entry.rel, opened: true };
}

export async function createNote(parentRel = "", name = "Untitled"): Promise<string | null> {
  try {
    const created = await createNoteOrThrow(parentRel, name);
    return created.opened ? created.rel : null;
  } catch (error) {
    addToast({ title: translate("toasts.notes.createFailed"), description: errorText(error, translate), variant: "danger" });
    return null;
  }
}

// The editor's canvas page registers its text here; until then a page is a note with a title.
let handwritingPageText: (title: string) => string = (title) => `# ${title}\n`;

export function registerHandwritingPageText(text: (title: string) => string): void {
  handwritingPageText = text;
}

export async function createHandwritingPage(parentRel = "", name = "Untitled"): Promise<string | null> {
  try {
    const entry = await commands.noteCreate(parentRel, name);
    await commands.noteWriteAtomic(entry.rel, handwritingPageText(noteName(entry.rel)), null);
    await refreshTree();
    if (!(await openNote(entry.rel))) return null;
    refreshIndexSoon();
    return entry.rel;
  } catch (error) {
    addToast({ title: translate("toasts.notes.createFailed"), description: errorText(error, translate), variant: "danger" });
    return null;
  }
}

export async function createFolder(parentRel = "", name = "New Folder"): Promise<string | null> {
  try {
    const entry = await commands.folderCreate(parentRel, name);
    await refreshTree();
    const ui = useInterfaceStore.getState();
    if (parentRel) ui.expandFolder(parentRel);
    ui.expandFolder(entry.rel);
    return entry.rel;
  } catch (error) {
    addToast({ title: translate("toasts.notes.createFolderFailed"), description: errorText(error, translate), variant: "danger" });
    return null;
  }
}

/** Every path-keyed state follows an entry that moved from `from` to `to`. */
export function remapPath(from: string, to: string): void {
  const s = get();
  if (s.activeRel && isUnder(s.activeRel, from)) {
    const next = remapUnder(s.activeRel, from, to);
    const text = s.notesCache.get(s.activeRel) ?? s.activeRaw ?? "";
    useNotesStore.setState({ activeRel: next });
    cacheNote(next, text);
    useConfigStore.getState().setUi({ lastNote: next });
  }
  useTabsStore.getState().renameTab(from, to);
  useNavigationStore.getState().remap(from, to);
  renameEditorStates(from, to);
  useLayoutStore.getState().renameNoteCard(from, to);
  const { ui } = useConfigStore.getState().config;
  useConfigStore.getState().setUi({
    pinnedNotes: ui.pinnedNotes.map((r) => remapUnder(r, from, to)),
    recentNotes: ui.recentNotes.map((r) => remapUnder(r, from, to)),
  });
}

async function relinkQuietly(snapshot: Awaited<ReturnType<typeof takeIndexSnapshot>>, rel: string, nextRel: string) {
  try {
    await relinkAfterRename({
      before: snapshot,
      rel,
      nextRel,
      onWritten: (paths) => handleVaultFsChange({ paths, fullRefresh: false }),
    });
  } catch (error) {
    console.error("Updating links after a rename failed:", error);
  }
}

export async function renameEntry(rel: string, newName: string): Promise<void> {
  if (get().activeRel !== null && !(await flushAll())) {
    addToast({ title: translate("toasts.notes.saveBeforeRename"), variant: "danger" });
    throw new AppError("flush_failed", translate("toasts.vault.flushBeforeRename"));
  }
  const snapshot = await takeIndexSnapshot();
  let moved: string;
  try {
    moved = (await commands.entryRename(rel, newName)).rel;
  } catch (error) {
    addToast({ title: translate("toasts.notes.renameFailed"), description: errorText(error, translate), variant: "danger" });
    throw error;
  }
  useInterfaceStore.getState().remapExpandedFolders(rel, moved);
  remapPath(rel, moved);
  await refreshTree();
  refreshIndexSoon();
  await relinkQuietly(snapshot, rel, moved);
}

export async function moveEntry(rel: string, destFolderRel: string): Promise<boolean> {
  if (get().activeRel !== null && !(await flushAll())) {
    addToast({ title: translate("toasts.notes.saveBeforeMove"), variant: "danger" });
    return false;
  }
  const snapshot = await takeIndexSnapshot();
  let moved: string;
  try {
    moved = (await commands.entryMove(rel, destFolderRel)).rel;
  } catch (error) {
    addToast({ title: translate("toasts.notes.moveFailed"), description: errorText(error, translate), variant: "danger" });
    return false;
  }
  useInterfaceStore.getState().remapExpandedFolders(rel, moved);
  remapPath(rel, moved);
  await refreshTree();
  refreshIndexSoon();
  await relinkQuietly(snapshot, rel, moved);
  return true;
}

export async function deleteEntry(rel: string): Promise<void> {
  const s = get();
  const saveFailed = (): void => {
    addToast({ title: translate("toasts.notes.saveBeforeDelete"), variant: "danger" });
  };
  if (s.isDirty) {
    const saved = await saveActiveNote();
    if (!saved && (get().isDirty || get().diskConflict !== null)) return saveFailed();
  }
  const secondary = useTabsStore.getState().secondaryTab;
  if (secondary && isUnder(secondary, rel) && !(await runSplitFlush())) return saveFailed();

  const tabs = useTabsStore.getState();
  const navigation = useNavigationStore.getState();
  const { ui } = useConfigStore.getState().config;
  const remembered = {
    tabs: [...tabs.tabs],
    activeTab: tabs.activeTab,
    entries: [...navigation.entries],
    index: navigation.index,
    pinned: [...ui.pinnedNotes],
    recent: [...ui.recentNotes],
    home: useLayoutStore.getState().snapshot(),
  };
  try {
    await commands.entryDelete(rel);
  } catch (error) {
    addToast({ title: translate("toasts.notes.deleteFailed"), description: errorText(error, translate), variant: "danger" });
    return;
  }
  forgetDeleted([rel]);
  await closeIfDeleted([rel]);
  await refreshTree();
  refreshIndexSoon();
  window.dispatchEvent(new Event("qm-refresh-trash"));

  addToast({
    title: translate("toasts.notes.movedToTrash", { name: lastSegment(rel) }),
    description: translate("toasts.notes.movedToTrashDesc"),
    action: {
      label: translate("common.undo"),
      onClick: () => void undoDelete(rel, remembered),
    },
  });
}

/** Every path-keyed reference to deleted entries goes: tabs, history, pins, recents, Home cards. */
export function forgetDeleted(rels: readonly string[]): void {
  const ui = useInterfaceStore.getState();
  const tabs = useTabsStore.getState();
  const navigation = useNavigationStore.getState();
  const layout = useLayoutStore.getState();
  for (const rel of rels) {
    dropEditorStates(rel);
    ui.removeExpandedFolderPrefix(rel);
    tabs.removeTabsUnder(rel);
    navigation.forget(rel);
    for (const section of layout.sections) {
      if (isNoteCard(section.id) && isUnder(noteCardPath(section.id), rel)) {
        useLayoutStore.getState().removeSection(section.id);
      }
    }
  }
  const config = useConfigStore.getState();
  const gone = (r: string) => rels.some((rel) => isUnder(r, rel));
  config.setUi({
    pinnedNotes: config.config.ui.pinnedNotes.filter((r) => !gone(r)),
    recentNotes: config.config.ui.recentNotes.filter((r) => !gone(r)),
  });
}

/** Closes the main pane's note, without writing it, when it was one of the deleted entries. */
export async function closeIfDeleted(rels: readonly string[]): Promise<void> {
  const active = get().activeRel;
  if (!active || !rels.some((rel) => isUnder(active, rel))) return;
  useNotesStore.setState({ isDirty: false, diskConflict: null });
  await closeNote();
}

async function undoDelete(
  rel: string,
  remembered: {
    tabs: string[];
    activeTab: string | null;
    entries: string[];
    index: number;
    pinned: string[];
    recent: string[];
    home: SectionRecord[];
  },
): Promise<void> {
  try {
    const restored = await commands.entryRestore(rel);
    await refreshTree();
    refreshIndexSoon();
    window.dispatchEvent(new Event("qm-refresh-trash"));
    const map = (r: string) => remapUnder(r, rel, restored);
    useTabsStore.getState().restore(remembered.tabs.map(map), remembered.activeTab && map(remembered.activeTab));
    useNavigationStore.getState().restore(remembered.entries.map(map), remembered.index);
    useConfigStore.getState().setUi({ pinnedNotes: remembered.pinned.map(map), recentNotes: remembered.recent.map(map) });
    const layout = useLayoutStore.getState();
    layout.restore(remembered.home);
    if (restored !== rel) layout.renameNoteCard(rel, restored);
    addToast({ title: translate("toasts.notes.restored", { name: lastSegment(restored) }), variant: "success" });
  } catch (error) {
    addToast({ title: translate("toasts.notes.restoreFailed"), description: errorText(error, translate), variant: "danger" });
  }
}

export async function duplicateNote(rel: string): Promise<boolean> {
  if (get().activeRel === rel && !(await flushAll())) return false;
  try {
    const copy = await commands.noteDuplicate(rel);
    await refreshTree();
    await openNote(copy.rel);
    refreshIndexSoon();
    addToast({ title: translate("toasts.notes.duplicated", { name: copy.name }), variant: "success" });
    return true;
  } catch (error) {
    addToast({ title: translate("toasts.notes.duplicateFailed"), description: errorText(error, translate), variant: "danger" });
    return false;
  }
}

