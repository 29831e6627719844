import { useEffect, useState } from "react";
import { commands } from "./core/commands";
import { subscribeCoreEvents } from "./coreEvents";
import { translate } from "./i18n/translate";
import { useI18n } from "./i18n/useI18n";
import { closeVault, bootstrap } from "./notes/vaultOps";
import { flushAll } from "./notes/saving";
import { appWindow } from "./shell";
import { useConfigStore } from "./stores/configStore";
import { addToast, useInterfaceStore } from "./stores/interfaceStore";
import { useNotesStore } from "./stores/notesStore";
import { ConfirmDialog } from "./ui/ConfirmDialog";
import { ConflictBar } from "./ui/ConflictBar";
import { Onboarding } from "./ui/Onboarding";
import { Toasts } from "./ui/Toasts";
import { FilesPanel } from "../panels/files/FilesPanel";
import { HomeView } from "./home/HomeView";

const dayMs = 86_400_000;
export const autoBackupDelayMs = 8_000;

/** Whether an automatic backup is due for these settings at `now`. */
export function autoBackupDue(
  behavior: { autoBackupDir?: string | null; autoBackupDays: number; lastAutoBackup?: string | null },
  now = Date.now(),
): boolean {
  if (!behavior.autoBackupDir || behavior.autoBackupDays === 0) return false;
  const last = behavior.lastAutoBackup ? Date.parse(behavior.lastAutoBackup) : 0;
  if (Number.isNaN(last)) return true;
  return now - last >= behavior.autoBackupDays * dayMs;
}

function useAutoBackup(vaultRoot: string | null): void {
  useEffect(() => {
    if (!vaultRoot) return;
    const { behavior } = useConfigStore.getState().config;
    if (!autoBackupDue(behavior)) return;
    const timer = setTimeout(() => {
      commands.vaultBackup(behavior.autoBackupDir as string).then(
        (result) => useConfigStore.getState().setBehavior({ lastAutoBackup: result.createdAt }),
        (error: unknown) =>
          addToast({
            title: translate("toasts.general.autoBackupFailed"),
            description: error instanceof Error ? error.message : String(error),
            variant: "warning",
          }),
      );
    }, autoBackupDelayMs);
    return () => clearTimeout(timer);
  }, [vaultRoot]);
}

function useComingAndGoing(vaultOpen: boolean): void {
  useEffect(() => {
    if (!vaultOpen) return;
    const check = () => {
      if (document.visibilityState === "visible") commands.syncNudge().catch(() => undefined);
      else void flushAll();
    };
    const leave = () => void flushAll();
    document.addEventListener("visibilitychange", check);
    window.addEventListener("focus", check);
    window.addEventListener("pagehide", leave);
    return () => {
      document.removeEventListener("visibilitychange", check);
      window.removeEventListener("focus", check);
      window.removeEventListener("pagehide", leave);
    };
  }, [vaultOpen]);
}

function Loading() {
  const { t } = useI18n();
  return (
    <div className="qm-loading" role="status" aria-live="polite">
      <span className="qm-spinner" aria-hidden />
      {t("app.openingNotes")}
    </div>
  );
}

/** Where the tree, tabs and editor will stand: the open vault and note, in plain words. */
function ShellPlaceholder() {
  const { t } = useI18n();
  const vault = useNotesStore((s) => s.vault);
  const activeRel = useNotesStore((s) => s.activeRel);
  const activeRaw = useNotesStore((s) => s.activeRaw);
  const zen = useInterfaceStore((s) => s.zenMode);
  return (
    <div className="qm-shell qm-shell--placeholder">
      <aside className="qm-shell-side">
        <FilesPanel />
      </aside>
      <a className="qm-skip-link" href="#qm-main">
        {t("app.skipToNote")}
      </a>
      {zen && (
        <button
          type="button"
          className="qm-zen-exit"
          title={t("app.leaveZenModeTitle")}
          aria-label={t("app.leaveZenModeAria")}
          onClick={() => useInterfaceStore.getState().setZenMode(false)}
        />
      )}
      <main id="qm-main">
        <header className="qm-vault-header" data-korvane-drag-region>
          <h1 id="qm-vault-name">{vault?.name}</h1>
          <span>{vault?.root}</span>
          <button type="button" className="qm-btn" onClick={() => void closeVault().catch(() => undefined)}>
            {t("shell.closeVault")}
          </button>
        </header>
        <ConflictBar />
        {activeRel ? (
          <article id="qm-active-note" data-rel={activeRel}>
            <h2>{activeRel}</h2>
            <pre>{activeRaw}</pre>
          </article>
        ) : (
          <HomeView />
        )}
      </main>
    </div>
  );
}

export function App() {
  const [bootstrapped, setBootstrapped] = useState(false);
  const vault = useNotesStore((s) => s.vault);
  const busy = useNotesStore((s) => s.busy);

  useEffect(() => {
    void bootstrap().finally(() => setBootstrapped(true));
  }, []);
  useEffect(() => subscribeCoreEvents(), []);
  useAutoBackup(vault?.root ?? null);
  useComingAndGoing(vault !== null);
  useEffect(() => {
    // Until the quit flow decides (tray or quit), a close first saves what is open.
    let stop: (() => void) | undefined;
    let gone = false;
    appWindow
      .onCloseRequested(async () => {
        await flushAll();
      })
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)), () => undefined);
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  useEffect(() => {
    const suppress = (event: MouseEvent) => {
      const target = event.target as HTMLElement | null;
      if (target?.closest("input, textarea, [contenteditable='true']")) return;
      event.preventDefault();
    };
    window.addEventListener("contextmenu", suppress);
    return () => window.removeEventListener("contextmenu", suppress);
  }, []);

  if (!bootstrapped || busy) return <Loading />;
  if (!vault) {
    return (
      <>
        <Onboarding />
        <Toasts />
      </>
    );
  }
  return (
    <>
      <ShellPlaceholder />
      <ConfirmDialog />
      <Toasts />
    </>
  );
}
