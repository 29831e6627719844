import { create } from "zustand";
import { AppError, errorText } from "../core/appError";
import type { SyncTarget } from "../core/appConfig";
import { commands } from "../core/commands";
import type { JoinPreview, SyncReport } from "../core/records";
import type { z } from "../core/zod";
import { localizeCoreMessage } from "../i18n/coreMessages";
import { currentLanguage, plural, translate } from "../i18n/translate";
import { targetDisplayName } from "../sync/targets";
import { useConfigStore } from "./configStore";
import { addToast, useInterfaceStore } from "./interfaceStore";

// The sync screen's view of passes: one running or not, the counts of the latest and the error
// of a failed one. Manual passes start here only; the scheduler's background passes land here through their
// events. A pass that ends with a question leaves the store idle with the question open.

export type SyncPhase = "idle" | "syncing" | "done" | "error";
export type JoinChoice = "merge" | "replace";
type Preview = z.infer<typeof JoinPreview>;

export interface RunOptions {
  allowMassDelete?: boolean;
  join?: JoinChoice;
}

interface State {
  phase: SyncPhase;
  target: SyncTarget | null;
  lastRun: SyncReport | null;
  lastRunAt: number | null;
  error: string | null;
  errorCode: string | null;
  rerunQueued: boolean;
  queuedUntil: number | null;
}

interface Actions {
  syncAll(options?: { quiet?: boolean }): Promise<void>;
  run(target: SyncTarget, options?: RunOptions): Promise<SyncReport | null>;
}

/** A snapshot of the index taken before a pass, so that renames it makes can be relinked. */
export type Snapshot = unknown;

/** What the store needs of the vault, the editor and the index; wired at start-up. */
export interface SyncDeps {
  flushAll(): Promise<unknown>;
  takeSnapshot(): Promise<Snapshot>;
  relink(snapshot: Snapshot, from: string, to: string, onWritten: (paths: string[]) => Promise<void> | void): Promise<unknown>;
  remapPath(from: string, to: string): void;
  vaultChanged(change: { paths: string[]; fullRefresh: boolean }): Promise<void> | void;
  vaultRoot(): string | null;
}

const deps: SyncDeps = {
  flushAll: async () => true,
  takeSnapshot: async () => null,
  relink: async () => 0,
  remapPath: () => undefined,
  vaultChanged: () => undefined,
  vaultRoot: () => null,
};

export function registerSyncDeps(next: Partial<SyncDeps>): void {
  Object.assign(deps, next);
}

export const queueShowMs = 1_500;
/** How long after the core refused a pass (another one held it) the owed round is tried. */
export const busyRetryMs = 3_000;
const syncedToastMs = 2_500;
const conflictToastMs = 12_000;
const backgroundToastQuietMs = 30 * 60 * 1_000;

export const initialSyncState: State = {
  phase: "idle",
  target: null,
  lastRun: null,
  lastRunAt: null,
  error: null,
  errorCode: null,
  rerunQueued: false,
  queuedUntil: null,
};

// Module bookkeeping: the background pass's vault and snapshot, the last background toast, and
// the timer that retries a pass the core refused because another held the running flag.
let backgroundRoot: string | null | undefined;
let backgroundSnapshot: Promise<Snapshot> | null = null;
let lastBackgroundToast: { code: string; at: number } | null = null;
let busyRetry: ReturnType<typeof setTimeout> | undefined;
let manualRuns = 0;

const configuredTargets = (): SyncTarget[] => {
  const target = useConfigStore.getState().config.sync.target;
  return target ? [target] : [];
};

/** The phrase that names what a mass delete would remove, from the core's counts. */
export function massDeleteDetail(message: string): string {
  const counts = /^(\d+) of (\d+)/.exec(message);
  return counts ? translate("toasts.sync.massDeleteCount", { count: counts[1], total: counts[2] }) : translate("toasts.sync.manyNotes");
}

const fileStem = (rel: string) => (rel.split(/[/\\]/).pop() ?? rel).replace(/\.md$/i, "");

export const useSyncStore = create<State & Actions>()((set, get) => {
  function queueRound(): void {
    set({ rerunQueued: true, queuedUntil: Date.now() + queueShowMs });
  }

  function scheduleBusyRetry(): void {
    clearTimeout(busyRetry);
    busyRetry = setTimeout(() => {
      busyRetry = undefined;
      // A manual pass that is still waiting settles the owed round itself.
      if (manualRuns > 0 || !get().rerunQueued) return;
      set({ rerunQueued: false, phase: get().phase === "syncing" ? "idle" : get().phase });
      void get().syncAll({ quiet: true });
    }, busyRetryMs);
  }

  function ask(request: Parameters<ReturnType<typeof useInterfaceStore.getState>["setConfirm"]>[0]): void {
    useInterfaceStore.getState().setConfirm(request);
  }

  async function askJoin(target: SyncTarget, options: RunOptions): Promise<void> {
    let preview: Preview | null = null;
    try {
      preview = await commands.syncJoinPreview(target);
    } catch {
      preview = null;
    }
    const where = targetDisplayName(target, translate);
    // Without a preview the counts are unknown: "? notes".
    const notes = (count: number | undefined) =>
      plural("toasts.sync.joinNoteCount", count ?? Number.NaN, count === undefined ? { count: "?" } : undefined);
    const local = notes(preview?.localNotes);
    const remote = notes(preview?.remoteNotes);
    ask({
      title: translate("toasts.sync.joinTitle", { where }),
      body: translate("toasts.sync.joinBody", { where, name: preview?.localName ?? "", local, remote }),
      confirmLabel: translate("toasts.sync.joinMerge"),
      onConfirm: () => void get().run(target, { ...options, join: "merge" }),
      extraAction: {
        label: translate("toasts.sync.joinReplace"),
        onClick: () => {
          // The extra action leaves its dialog open; this one is answered.
          useInterfaceStore.getState().setConfirm(null);
          void get().run(target, { ...options, join: "replace" });
        },
      },
    });
  }

  function handleFailure(raw: unknown, target: SyncTarget, options: RunOptions): void {
    const code = raw instanceof AppError ? raw.code : null;
    const question = () => set({ phase: "idle", error: null, errorCode: null });
    switch (code) {
      case "mass_delete_blocked":
      case "remote_mass_delete_blocked": {
        question();
        const local = code === "mass_delete_blocked";
        ask({
          title: translate(local ? "toasts.sync.massDeleteTitle" : "toasts.sync.remoteMassDeleteTitle"),
          body: translate(local ? "toasts.sync.massDeleteBody" : "toasts.sync.remoteMassDeleteBody", {
            detail: massDeleteDetail((raw as AppError).message),
          }),
          confirmLabel: translate("toasts.sync.massDeleteConfirm"),
          destructive: true,
          onConfirm: () => void get().run(target, { ...options, allowMassDelete: true }),
        });
        return;
      }
      case "conflict":
        // Another pass holds the core's flag: wait for it idle, and try the owed round later.
        set({ phase: "idle" });
        queueRound();
        scheduleBusyRetry();
        return;
      case "join_choice_required":
        question();
        void askJoin(target, options);
        return;
      case "vault_mismatch":
        question();
        ask({
          title: translate("toasts.sync.vaultMismatchTitle"),
          body: translate("toasts.sync.vaultMismatchBody"),
          confirmLabel: translate("toasts.sync.vaultMismatchConfirm"),
          async onConfirm() {
            try {
              await commands.syncBindVault();
            } catch (error) {
              addToast({ title: translate("toasts.sync.syncFailed"), description: errorText(error, translate), variant: "danger" });
              return;
            }
            void get().run(target, options);
          },
        });
        return;
      default: {
        const text = errorText(raw, translate);
        set({ phase: "error", error: text, errorCode: code });
        addToast({ title: translate("toasts.sync.syncFailed"), description: text, variant: "danger" });
      }
    }
  }

  return {
    ...initialSyncState,

    async syncAll(options = {}) {
      if (get().phase === "syncing") {
        queueRound();
        return;
      }
      set({ rerunQueued: false });
      const targets = configuredTargets();
      if (targets.length === 0) {
        if (!options.quiet) {
          addToast({ title: translate("toasts.sync.notSetUpTitle"), description: translate("toasts.sync.notSetUpDesc") });
        }
        return;
      }
      let failures = 0;
      for (const target of targets) if ((await get().run(target)) === null) failures += 1;
      if (failures === 0 && !options.quiet) {
        addToast({ title: translate("toasts.sync.syncedAll"), variant: "success", durationMs: syncedToastMs });
      }
      // A round the core refused for a running pass waits for its retry, not for this loop.
      if (get().rerunQueued && busyRetry === undefined) {
        set({ rerunQueued: false });
        await get().syncAll(options);
      }
    },

    async run(target, options = {}) {
      if (get().phase === "syncing") {
        queueRound();
        return null;
      }
      set({ phase: "syncing", error: null, errorCode: null });
      manualRuns += 1;
      try {
        await deps.flushAll().catch(() => undefined);
        const snapshot = await deps.takeSnapshot().catch(() => null);
        let report: SyncReport;
        try {
          report = await commands.syncRun(target, options.allowMassDelete ?? null, options.join ?? null);
        } catch (error) {
          handleFailure(error, target, options);
          return null;
        }
        set({ phase: "done", target, lastRun: report, lastRunAt: Date.now() });
        // The pass is done whatever happens while the interface catches up with it.
        await applySyncReport(report, snapshot).catch((error: unknown) => console.warn("Could not apply the sync report:", error));
        return report;
      } finally {
        manualRuns -= 1;
      }
    },
  };
});

/** Follows the pass's renames and tells the vault what changed; announces conflicts. */
export async function applySyncReport(report: SyncReport, snapshot: Snapshot): Promise<void> {
  for (const rename of report.renames) {
    if (!rename.toRel) continue;
    deps.remapPath(rename.fromRel, rename.toRel);
    if (snapshot === null || snapshot === undefined) continue;
    try {
      await deps.relink(snapshot, rename.fromRel, rename.toRel, (paths) => deps.vaultChanged({ paths, fullRefresh: false }));
    } catch (error) {
      console.warn(`Could not update links after ${rename.fromRel} moved to ${rename.toRel}:`, error);
    }
  }
  const paths = new Set<string>(report.downloadedPaths ?? []);
  for (const conflict of report.conflicts) paths.add(conflict.originalRel).add(conflict.copyRel);
  for (const rename of report.renames) {
    paths.add(rename.fromRel);
    if (rename.toRel) paths.add(rename.toRel);
  }
  if (paths.size > 0 || report.downloaded > 0 || report.deleted > 0) {
    await deps.vaultChanged({ paths: [...paths], fullRefresh: false });
  }
  const count = report.conflicts.length;
  if (count === 1) {
    const [{ originalRel, copyRel }] = report.conflicts;
    addToast({
      title: translate("toasts.sync.conflictSingleTitle"),
      description: translate("toasts.sync.conflictSingleDesc", { original: fileStem(originalRel), copy: fileStem(copyRel) }),
      variant: "warning",
      durationMs: conflictToastMs,
    });
  } else if (count > 1) {
    addToast({
      title: translate("toasts.sync.conflictMultiTitle", { count }),
      description: translate("toasts.sync.conflictMultiDesc", { count }),
      variant: "warning",
      durationMs: conflictToastMs,
    });
  }
  // What the pass wants the user to know of (a location it repaired, a note it could not send):
  // an English sentence the list does not know is left out of another language's toast.
  const language = currentLanguage();
  for (const notice of report.notices ?? []) {
    const shown = localizeCoreMessage(notice, language) ?? (language === "en" ? notice : undefined);
    addToast({ title: translate("toasts.sync.noticeTitle"), description: shown, variant: "warning", durationMs: conflictToastMs });
  }
}

/** A background pass began: remember for which vault, and snapshot the index for its renames. */
export function onSyncStarted(): void {
  backgroundRoot = deps.vaultRoot();
  backgroundSnapshot = deps.takeSnapshot().catch(() => null);
  if (useSyncStore.getState().phase !== "syncing") useSyncStore.setState({ phase: "syncing", error: null, errorCode: null });
}

export async function onSyncReport(report: SyncReport): Promise<void> {
  const root = backgroundRoot;
  const pending = backgroundSnapshot;
  backgroundRoot = undefined;
  backgroundSnapshot = null;
  if (root !== undefined && root !== deps.vaultRoot()) return;
  const snapshot = pending ? await pending : null;
  useSyncStore.setState({ phase: "done", error: null, errorCode: null, lastRun: report, lastRunAt: Date.now() });
  try {
    await applySyncReport(report, snapshot);
  } catch (error) {
    console.warn("Could not apply the background sync report:", error);
  }
  payRound();
}

export function onSyncError(payload: unknown): void {
  let code = "unknown";
  let message = "";
  if (payload && typeof payload === "object") {
    const record = payload as { code?: unknown; message?: unknown };
    if (record.code !== undefined) code = String(record.code);
    if (record.message !== undefined) message = String(record.message);
  } else if (typeof payload === "string") {
    message = payload;
  }
  const error = new AppError(code, message);
  code = error.code;
  const text = errorText(error, translate) || translate("toasts.sync.syncFailed");
  useSyncStore.setState({ phase: "error", error: text, errorCode: code });
  payRound();
  const now = Date.now();
  if (lastBackgroundToast && lastBackgroundToast.code === code && now - lastBackgroundToast.at < backgroundToastQuietMs) return;
  lastBackgroundToast = { code, at: now };
  addToast({ title: translate("toasts.sync.syncFailed"), description: text, variant: "danger" });
}

function payRound(): void {
  const s = useSyncStore.getState();
  if (!s.rerunQueued) return;
  clearTimeout(busyRetry);
  busyRetry = undefined;
  useSyncStore.setState({ rerunQueued: false });
  void s.syncAll({ quiet: true });
}

/** Another vault opened: its sync results start empty. */
export function onVaultRootChanged(): void {
  const { phase } = useSyncStore.getState();
  useSyncStore.setState({ lastRun: null, lastRunAt: null, error: null, errorCode: null, phase: phase === "syncing" ? "syncing" : "idle" });
}

/** Tests only: the first state, no timers, no remembered background pass. */
export function resetSyncStoreForTests(): void {
  clearTimeout(busyRetry);
  busyRetry = undefined;
  backgroundRoot = undefined;
  backgroundSnapshot = null;
  lastBackgroundToast = null;
  manualRuns = 0;
  useSyncStore.setState(initialSyncState);
}
