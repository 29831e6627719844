import { registerCoreEventHandlers } from "../actions/coreEvents";
import { remapPath } from "../actions/entries";
import { relinkAfterMoves, takeIndexSnapshot, type IndexSnapshot } from "../actions/relink";
import { flushAll } from "../actions/saving";
import { handleVaultFsChange } from "../actions/vaultChange";
import { useNotesStore } from "../stores/notesStore";
import { onSyncError, onSyncReport, onSyncStarted, onVaultRootChanged, registerSyncDeps } from "../stores/syncStore";

// Connects the sync store to the vault, the index and the core's events. (The workbench nudges
// the core's scheduler when the window comes back to the front.)

export function installSyncWiring(): void {
  registerSyncDeps({
    flushAll,
    takeSnapshot: takeIndexSnapshot,
    relink: (snapshot, from, to, onWritten) => relinkAfterMoves(snapshot as IndexSnapshot, [{ rel: from, nextRel: to }], onWritten),
    remapPath,
    vaultChanged: handleVaultFsChange,
    vaultRoot: () => useNotesStore.getState().vault?.root ?? null,
  });
  registerCoreEventHandlers({
    syncStarted: onSyncStarted,
    syncReport: (report) => void onSyncReport(report),
    syncError: onSyncError,
  });

  // Another vault starts with no sync results of its own.
  let root = useNotesStore.getState().vault?.root ?? null;
  useNotesStore.subscribe((s) => {
    const next = s.vault?.root ?? null;
    if (next === root) return;
    root = next;
    onVaultRootChanged();
  });
}
