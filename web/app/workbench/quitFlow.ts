import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { flushAll } from "../actions/saving";
import { isTrayActive } from "../stores/platformInfo";
import { appWindow } from "../shell";
import { useConfigStore } from "../stores/configStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { useNotesStore } from "../stores/notesStore";

// Quitting never drops unwritten edits unless the user says so. The core's watchdog ends the
// application 8 s after a tray quit unless the page answers, so the answer goes out first and
// the slower saving (limited to 20 s) comes after it.

export const flushTimeoutMs = 20_000;

export interface QuitDeps {
  quitCancel(): Promise<unknown>;
  exit(): Promise<unknown>;
  flushAll(): Promise<boolean>;
  confirm(request: { title: string; body: string; confirmLabel: string }): Promise<boolean>;
  hasDiskConflict(): boolean;
  flushWritingStats(): void;
  flushConfig(): Promise<void>;
  closeToTray(): boolean;
  hideWindow(): Promise<unknown>;
}

function askInDialog(request: { title: string; body: string; confirmLabel: string }): Promise<boolean> {
  return new Promise((resolve) =>
    useInterfaceStore.getState().setConfirm({
      ...request,
      destructive: true,
      onConfirm: () => resolve(true),
      onCancel: () => resolve(false),
    }),
  );
}

let deps: QuitDeps = {
  quitCancel: () => commands.appQuitCancel(),
  exit: () => commands.appExit(),
  flushAll,
  confirm: askInDialog,
  hasDiskConflict: () => useNotesStore.getState().diskConflict !== null,
  flushWritingStats: () => undefined,
  flushConfig: () => useConfigStore.getState().flush(),
  closeToTray: () => useConfigStore.getState().config.behavior.closeToTray && isTrayActive(),
  hideWindow: () => appWindow.hide(),
};

export function registerQuitDeps(next: Partial<QuitDeps>): void {
  deps = { ...deps, ...next };
}

let quitting = false;
// Set once the user chose to quit without saving: the last flush then leaves the edits alone.
let discardChosen = false;

export function resetQuitFlowForTests(): void {
  quitting = false;
  discardChosen = false;
}

/** True when every open note was saved within the limit. */
export async function flushWithTimeout(limitMs = flushTimeoutMs): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<boolean>((resolve) => {
    timer = setTimeout(() => {
      console.warn("flushAll timed out after 20 s");
      resolve(false);
    }, limitMs);
  });
  try {
    return await Promise.race([
      deps.flushAll().catch((error: unknown) => {
        console.error("flushAll failed:", error);
        return false;
      }),
      timeout,
    ]);
  } finally {
    clearTimeout(timer);
  }
}

export function confirmQuitWithoutSaving(): Promise<boolean> {
  return deps.confirm({
    title: translate("quit.unsavedTitle"),
    body: translate(deps.hasDiskConflict() ? "quit.conflictBody" : "quit.writeFailedBody"),
    confirmLabel: translate("quit.quitWithoutSaving"),
  });
}

async function flushSettings(): Promise<void> {
  try {
    deps.flushWritingStats();
    await deps.flushConfig();
  } catch (error) {
    console.warn("Could not write the settings before quitting:", error);
  }
}

export async function requestQuit(): Promise<void> {
  await deps.quitCancel().catch(() => undefined);
  if (quitting) return;
  quitting = true;
  try {
    if (!(await flushWithTimeout())) {
      if (!(await confirmQuitWithoutSaving())) return;
      discardChosen = true;
    }
    await flushSettings();
    await deps.exit().catch(() => undefined);
  } finally {
    quitting = false;
  }
}

export async function handleCloseRequest(): Promise<void> {
  if (!deps.closeToTray()) return requestQuit();
  // Hiding saves and may ask like quitting does, and shares its one-at-a-time rule: a close
  // pressed again while the first is still saving would otherwise ask again after its Cancel.
  if (quitting) return;
  quitting = true;
  let hidden = false;
  try {
    if (!(await flushWithTimeout()) && !(await confirmQuitWithoutSaving())) return;
    hidden = await deps.hideWindow().then(
      () => true,
      () => false,
    );
  } finally {
    quitting = false;
  }
  if (!hidden) await requestQuit();
}

/**
 * The host's last call before the process ends, whichever way it was asked to end (the quit flow's
 * exit, the window destroyed from outside, a signal): the keys typed up to the close have reached
 * the page by now, and whatever they changed is written. Nobody is asked anything here: the window
 * may already be gone.
 */
export async function lastFlush(): Promise<void> {
  if (discardChosen) return;
  await flushWithTimeout();
  await flushSettings();
}
