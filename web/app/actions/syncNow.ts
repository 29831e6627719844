import { errorText } from "../core/appError";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { useConfigStore } from "../stores/configStore";
import { addToast } from "../stores/interfaceStore";

// One sync pass of the configured target at a time, whoever asks for it (the sync key, saving,
// the touch shell's pull).

let syncing = false;
const listeners = new Set<(on: boolean) => void>();

function setSyncing(on: boolean) {
  syncing = on;
  listeners.forEach((listener) => listener(on));
}

export const isSyncing = () => syncing;

/** Follows the running state; answers the function that stops following. */
export function followSyncing(listener: (on: boolean) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Runs a pass when a target is set and none runs; a quiet pass reports no failure. */
export async function syncNow(options: { quiet?: boolean } = {}): Promise<void> {
  const target = useConfigStore.getState().config.sync.target;
  if (!target || syncing) return;
  setSyncing(true);
  try {
    await commands.syncRun(target);
  } catch (error) {
    if (!options.quiet) addToast({ title: translate("mobile.sync.failed"), description: errorText(error, translate), variant: "danger" });
  } finally {
    setSyncing(false);
  }
}
