import { clearEditorCaches } from "../../editor/editorCaches";
import { AppError, errorText } from "../core/appError";
import { commands } from "../core/commands";
import type { VaultInfo } from "../core/records";
import { translate } from "../i18n/translate";
import { listen, type UnlistenFn } from "../shell";
import { useConfigStore } from "../stores/configStore";
import { useIndexStore } from "../stores/indexStore";
import { addToast } from "../stores/interfaceStore";
import { useNavigationStore } from "../stores/navigationStore";
import { clearActiveNote, useNotesStore, type NotesState, type TreeNode } from "../stores/notesStore";
import { useTabsStore } from "../stores/tabsStore";
import { openDailyNote } from "./daily";
import { createNote } from "./entries";
import type { FsChange } from "./fsEvents";
import { nextOpenGeneration, openNote } from "./openNote";
import { flushAll } from "./saving";
import { handleVaultFsChange } from "./vaultChange";
import { setVaultMissing } from "../stores/vaultMissingStore";

// Opening, creating and closing vaults, and the start-up bootstrap that opens the remembered one.

const set = (patch: Partial<NotesState>) => useNotesStore.setState(patch);
let bootstrapping = false;
let unsubscribers: UnlistenFn[] = [];

function treeNotes(tree: TreeNode | null): Set<string> {
  const found = new Set<string>();
  const walk = (node: TreeNode) => {
    if (node.kind === "note") found.add(node.rel);
    node.children?.forEach(walk);
  };
  if (tree) walk(tree);
  return found;
}

function resetVaultStores(): void {
  useTabsStore.getState().reset();
  useNavigationStore.getState().reset();
  useIndexStore.getState().reset();
  clearEditorCaches();
}

async function followStartupView(tree: TreeNode | null): Promise<void> {
  const { behavior, ui } = useConfigStore.getState().config;
  const exists = treeNotes(tree);
  const tabs = ui.openTabs.filter((rel) => exists.has(rel));
  const restore = (list: string[], active: string | null) => useTabsStore.getState().restore(list, active);
  switch (behavior.startupView) {
    case "dashboard":
      restore(tabs, null);
      return;
    case "new_note":
      restore(tabs, null);
      await createNote();
      return;
    case "today_note":
      restore(tabs, null);
      await openDailyNote();
      return;
    case "specific_note": {
      const rel = behavior.startupSpecificNote;
      if (rel && exists.has(rel)) {
        restore(tabs.includes(rel) ? tabs : [rel, ...tabs], rel);
        await openNote(rel);
        return;
      }
      break;
    }
    default:
      break;
  }
  const last = ui.lastNote;
  if (last && exists.has(last)) {
    restore(tabs, last);
    await openNote(last);
  } else if (tabs.length > 0) {
    restore(tabs, tabs[0]);
    await openNote(tabs[0]);
  } else {
    restore([], null);
  }
}

async function subscribeVaultEvents(): Promise<void> {
  unsubscribers.forEach((stop) => stop());
  unsubscribers = [];
  try {
    unsubscribers.push(await listen<FsChange>("vault-fs-change", ({ payload }) => void handleVaultFsChange(payload)));
    unsubscribers.push(
      await listen<unknown>("vault-watch-error", ({ payload }) =>
        addToast({
          title: translate("toasts.vault.liveWatchOffTitle"),
          description: translate("toasts.vault.liveWatchOffDesc", { detail: String(payload ?? "") }),
          variant: "warning",
          durationMs: 8_000,
        }),
      ),
    );
  } catch {
    // Without live events the interface still works; the user refreshes by hand.
  }
}

export async function bootstrap(): Promise<void> {
  if (bootstrapping) return;
  bootstrapping = true;
  try {
    set({ busy: true, bootError: null });
    const config = await useConfigStore.getState().load();
    const root = config.vault?.root;
    if (root) {
      try {
        const vault = await commands.vaultOpen(root);
        const tree = (await commands.treeScan()) as TreeNode;
        useConfigStore.getState().setVault(vault);
        set({ vault, tree, busy: false, diskConflict: null });
        void useIndexStore.getState().refresh();
        await followStartupView(tree);
      } catch (error) {
        console.error("Failed to open remembered vault:", error);
        set({ vault: null, tree: null, busy: false, diskConflict: null, bootError: { root, message: errorText(error, translate) } });
      }
    } else {
      useConfigStore.getState().setVault(null);
      set({ vault: null, tree: null });
    }
  } catch (error) {
    console.error("Bootstrap error:", error);
  } finally {
    set({ busy: false });
    await subscribeVaultEvents();
    bootstrapping = false;
  }
}

async function switchVault(open: () => Promise<VaultInfo>, flushMessage: string, toastKey: string): Promise<void> {
  nextOpenGeneration();
  if (!(await flushAll())) throw new AppError("flush_failed", flushMessage);
  set({ busy: true, bootError: null });
  clearActiveNote();
  try {
    const vault = await open();
    const tree = (await commands.treeScan()) as TreeNode;
    resetVaultStores();
    useConfigStore.getState().setVault(vault);
    // Remember the choice now: a vault opened without touching any note must still come back.
    void useConfigStore.getState().flush();
    set({ vault, tree, notesCache: new Map(), busy: false });
    void useIndexStore.getState().refresh();
    addToast({ title: translate(toastKey, { name: vault.name }), variant: "success" });
  } catch (error) {
    set({ busy: false });
    throw error;
  }
}

export function openVault(root: string): Promise<void> {
  return switchVault(() => commands.vaultOpen(root), translate("toasts.vault.flushBeforeOpen"), "toasts.vault.vaultOpened");
}

/**
 * Opens the vault again at the folder it was moved to, keeping the open tabs and any edits not
 * yet saved: those could not be written while the folder was missing, and are written now.
 */
export async function relocateVault(root: string): Promise<void> {
  const vault = await commands.vaultOpen(root);
  const tree = (await commands.treeScan()) as TreeNode;
  useConfigStore.getState().setVault(vault);
  void useConfigStore.getState().flush();
  set({ vault, tree, diskConflict: null });
  setVaultMissing(false);
  void useIndexStore.getState().refresh();
  await flushAll();
  addToast({ title: translate("toasts.vault.vaultOpened", { name: vault.name }), variant: "success" });
}

export function createVault(parent: string, name: string): Promise<void> {
  return switchVault(
    () => commands.vaultCreate(parent, name),
    translate("toasts.vault.flushBeforeCreate"),
    "toasts.vault.vaultCreated",
  );
}

export async function closeVault(): Promise<void> {
  nextOpenGeneration();
  if (!(await flushAll())) throw new AppError("flush_failed", translate("toasts.vault.flushBeforeClose"));
  await commands.vaultClose();
  resetVaultStores();
  useConfigStore.getState().setVault(null);
  clearActiveNote();
  set({ vault: null, tree: null, notesCache: new Map() });
  setVaultMissing(false);
}

/** Tests only. */
export function resetVaultOpsForTests(): void {
  bootstrapping = false;
  unsubscribers = [];
}
