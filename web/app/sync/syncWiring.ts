import { registerCoreEventHandlers } from "../actions/coreEvents";
import { remapPath } from "../actions/entries";
import { relinkAfterMoves, takeIndexSnapshot, type IndexSnapshot } from "../actions/relink";
import { flushAll } from "../actions/saving";
import { handleVaultFsChange } from "../actions/vaultChange";
import { commands } from "../core/commands";
import { useNotesStore } from "../stores/notesStore";
import { onSyncError, onSyncReport, onSyncStarted, onVaultRootChanged, registerSyncDeps } from "../stores/syncStore";

// Connects the sync store to the vault, the index and the core's events, and nudges the core's
// scheduler whenever the window comes back to the front while a vault is open.

function followWindow(): () => void {
  const nudge = () => void commands.syncNudge().catch(() => undefined);
  const visibility = () => {
    if (document.visibilityState === "visible") nudge();
    else void flushAll();
  };
  const pageHide = () => void flushAll();
  document.addEventListener("visibilitychange", visibility);
  window.addEventListener("focus", nudge);
  window.addEventListener("pagehide", pageHide);
  return () => {
    document.removeEventListener("visibilitychange", visibility);
    window.removeEventListener("focus", nudge);
    window.removeEventListener("pagehide", pageHide);
  };
}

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

  let root = useNotesStore.getState().vault?.root ?? null;
  let stopFollowing = root ? followWindow() : null;
  useNotesStore.subscribe((s) => {
    const next = s.vault?.root ?? null;
    if (next === root) return;
    root = next;
    onVaultRootChanged();
    stopFollowing?.();
    stopFollowing = next ? followWindow() : null;
  });
}
