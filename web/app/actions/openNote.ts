import { errorText, isNotFound } from "../core/appError";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { useConfigStore } from "../stores/configStore";
import { addToast, useInterfaceStore } from "../stores/interfaceStore";
import { useNavigationStore } from "../stores/navigationStore";
import { clearActiveNote, loadIntoStore, useNotesStore, type TreeNode } from "../stores/notesStore";
import { useTabsStore } from "../stores/tabsStore";
import { useVersionHistoryStore } from "../stores/versionHistoryStore";
import { noteName } from "../model/noteText";
import { flushAll, runSplitFlush, saveActiveNote } from "./saving";

// Opening and closing the note of the main pane. The open generation makes a slower open give
// way to a later one (or to a vault switch); a note with edits that cannot be saved is never
// replaced.

const get = () => useNotesStore.getState();
let openGeneration = 0;

/** Every vault switch takes a new generation too, so opens in flight give way to it. */
export function nextOpenGeneration(): number {
  return ++openGeneration;
}

export const recentNotesLimit = 7;

function unsavedWarning(rel: string, withAction: boolean): void {
  addToast({
    title: translate("toasts.notes.unsavedTitle", { name: noteName(rel) }),
    description: translate("toasts.notes.unsavedDesc"),
    variant: "warning",
    durationMs: 9_000,
    action: withAction
      ? { label: translate("toasts.notes.discardAndSwitch"), onClick: () => void openNote(rel, { discardUnsaved: true }) }
      : undefined,
  });
}

/** Saves the note being left; false (after the warning) when it still holds unsaved edits. */
async function leaveActive(target: string): Promise<boolean> {
  const ok = await flushAll();
  const s = get();
  if (!ok && (s.isDirty || s.diskConflict !== null)) {
    unsavedWarning(s.activeRel ?? target, true);
    return false;
  }
  return true;
}

function rememberOpened(rel: string, drop: string[] = []): void {
  const config = useConfigStore.getState();
  const previous = config.config.ui.recentNotes.filter((r) => r !== rel && !drop.includes(r));
  config.setUi({ lastNote: rel, recentNotes: [rel, ...previous].slice(0, recentNotesLimit) });
}

function notesNamed(tree: TreeNode | null, name: string): string[] {
  const wanted = name.toLowerCase();
  const found: string[] = [];
  const walk = (node: TreeNode) => {
    if (node.kind === "note" && noteName(node.rel).toLowerCase() === wanted) found.push(node.rel);
    node.children?.forEach(walk);
  };
  if (tree) walk(tree);
  return found;
}

/** A note opened in the main pane is shown there, in front of the Preferences tab. */
function showNotePane(): void {
  if (useInterfaceStore.getState().prefsTabActive) useInterfaceStore.getState().setPrefsTabActive(false);
}

export async function openNote(rel: string, options: { discardUnsaved?: boolean } = {}): Promise<boolean> {
  const generation = nextOpenGeneration();
  const discard = options.discardUnsaved ?? false;
  const s = get();
  if (s.activeRel === rel && !discard) {
    showNotePane();
    return true;
  }
  const switching = () => get().activeRel !== null && get().activeRel !== rel && !discard;
  if (switching() && !(await leaveActive(rel))) return false;

  const tabs = useTabsStore.getState();
  if (tabs.secondaryTab === rel) {
    if (!(await runSplitFlush())) {
      unsavedWarning(rel, false);
      return false;
    }
    tabs.setSecondaryTab(null);
  }

  const finish = async (opened: string, read: Parameters<typeof loadIntoStore>[1]): Promise<boolean> => {
    if (generation !== openGeneration) return false;
    if (switching() && !(await leaveActive(opened))) return false;
    if (generation !== openGeneration) return false;
    loadIntoStore(opened, read);
    useTabsStore.getState().addTab(opened);
    showNotePane();
    return true;
  };

  try {
    const read = await commands.noteRead(rel);
    if (!(await finish(rel, read))) return false;
    useNavigationStore.getState().visit(rel);
    rememberOpened(rel);
    void useVersionHistoryStore.getState().loadHistory(rel);
    return true;
  } catch (error) {
    if (generation !== openGeneration) return false;
    if (isNotFound(error)) {
      // Another program may have moved the file: one note of the same name elsewhere is it.
      const candidates = notesNamed(get().tree, noteName(rel)).filter((r) => r !== rel);
      if (candidates.length === 1) {
        const moved = candidates[0];
        try {
          const read = await commands.noteRead(moved);
          if (generation === openGeneration) {
            useTabsStore.getState().renameTab(rel, moved);
            if (await finish(moved, read)) {
              const navigation = useNavigationStore.getState();
              navigation.remap(rel, moved);
              navigation.visit(moved);
              rememberOpened(moved, [rel]);
              void useVersionHistoryStore.getState().loadHistory(moved);
              addToast({
                title: translate("toasts.notes.movedTitle"),
                description: translate("toasts.notes.movedDesc", { path: moved }),
              });
              return true;
            }
            return false;
          }
          return false;
        } catch {
          // Fall through to the failure below.
        }
      }
    }
    console.error("Failed to open note:", error);
    useTabsStore.getState().removeTab(rel);
    addToast({
      title: translate("toasts.notes.openFailed", { rel }),
      description: errorText(error, translate),
      variant: "danger",
    });
    return false;
  }
}

/**
 * Closes the main pane's note. Going Home keeps its tab (`keepTab`), as a browser keeps its tabs
 * on its start page, so the note is one click away and stays among the remembered tabs.
 */
export async function closeNote(options: { keepTab?: boolean } = {}): Promise<boolean> {
  const s = get();
  if (s.activeRel === null) return true;
  if (s.isDirty && !(await saveActiveNote())) return false;
  const rel = get().activeRel;
  clearActiveNote();
  const tabs = useTabsStore.getState();
  if (options.keepTab) tabs.restoreTabs(tabs.tabs, null);
  else if (rel) tabs.removeTab(rel);
  useConfigStore.getState().setUi({ lastNote: null });
  useVersionHistoryStore.getState().clear();
  return true;
}
