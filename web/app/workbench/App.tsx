import { startTransition, useEffect, useState } from "react";
import { commands } from "../core/commands";
import { subscribeCoreEvents } from "../actions/coreEvents";
import { translate } from "../i18n/translate";
import { useI18n } from "../i18n/useI18n";
import { bootstrap } from "../actions/vaultOps";
import { flushAll } from "../actions/saving";
import { appWindow } from "../shell";
import { useConfigStore } from "../stores/configStore";
import { addToast } from "../stores/interfaceStore";
import { useNotesStore } from "../stores/notesStore";
import { NoteTemplates } from "./desktop/NoteEditor";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { DialogOverlays } from "../ui/DialogOverlays";
import { Onboarding } from "../ui/Onboarding";
import { Toasts } from "../ui/Toasts";
import { VaultMissingBar } from "../ui/VaultMissingBar";
import { DesktopShell } from "./desktop/DesktopShell";
import { installKeyHandler } from "./keys/keyHandler";
import { useNarrowLayout, useTrackViewport } from "../ui/narrow";
import { handleCloseRequest } from "./quitFlow";
import { TouchShell } from "./touch/TouchShell";
import { drawsWindowControls } from "./desktop/TitleBar";
import { WindowStrip } from "./desktop/WindowStrip";
import "./desktop/layout.css";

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

/** The open vault: the desktop shell, or the touch shell while the window is narrow. */
function OpenVault() {
  const narrow = useNarrowLayout();
  useTrackViewport(narrow);
  useEffect(() => {
    return installKeyHandler();
  }, []);
  if (!narrow) return <DesktopShell />;
  // A desktop window made narrow still has no frame: it keeps a strip to move and close it by.
  return (
    <>
      {drawsWindowControls() && <WindowStrip className="qm-narrow-strip" />}
      <TouchShell />
    </>
  );
}

export function App() {
  const [bootstrapped, setBootstrapped] = useState(false);
  const vault = useNotesStore((s) => s.vault);
  const busy = useNotesStore((s) => s.busy);

  useEffect(() => {
    // The workbench's first render (the restored tabs, the tree, the panels) is a transition, so
    // React builds it in slices between which the page answers input.
    void bootstrap().finally(() => startTransition(() => setBootstrapped(true)));
  }, []);
  useEffect(() => {
    return subscribeCoreEvents();
  }, []);
  useAutoBackup(vault?.root ?? null);
  useComingAndGoing(vault !== null);
  useEffect(() => {
    // The quit flow answers the window's close request: it hides to the tray or quits.
    let stop: (() => void) | undefined;
    let gone = false;
    appWindow
      .onCloseRequested(async (event) => {
        event.preventDefault();
        await handleCloseRequest();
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
      <VaultMissingBar />
      <OpenVault />
      <DialogOverlays />
      <NoteTemplates />
      <ConfirmDialog />
      <Toasts />
    </>
  );
}
