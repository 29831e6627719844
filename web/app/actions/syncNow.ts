import { useSyncStore } from "../stores/syncStore";

// The sync key, saving and the touch shell's pull start their rounds here; the sync store runs
// them, one at a time.

export const isSyncing = () => useSyncStore.getState().phase === "syncing";

/** Follows the running state; answers the function that stops following. */
export function followSyncing(listener: (on: boolean) => void): () => void {
  return useSyncStore.subscribe((s, before) => {
    if ((s.phase === "syncing") !== (before.phase === "syncing")) listener(s.phase === "syncing");
  });
}

/** One round over the configured target; a quiet round shows no "not set up" or "Synced". */
export function syncNow(options: { quiet?: boolean } = {}): Promise<void> {
  return useSyncStore.getState().syncAll(options);
}
