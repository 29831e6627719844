import { useState } from "react";
import { errorText } from "../../app/core/appError";
import { commands } from "../../app/core/commands";
import { translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { closeVault, openVault } from "../../app/actions/vaultOps";
import { flushAll } from "../../app/actions/saving";
import { trashLabel } from "../../app/stores/platformInfo";
import { listen } from "../../app/shell";
import { useConfigStore } from "../../app/stores/configStore";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { vaultCountsText } from "../../app/i18n/vaultCounts";
import { chooseFolder } from "../../app/ui/folderChooser";
import { backupPercent } from "./prefsRules";

const fail = (title: string, error: unknown) => addToast({ title: translate(title), description: errorText(error, translate), variant: "danger" });
const closeSettings = () => useInterfaceStore.getState().setSettingsTab(null);

async function moveVault(): Promise<void> {
  try {
    const dest = await chooseFolder(translate("settings.vault.chooseMoveDest"));
    if (!dest) return;
    await flushAll();
    await useConfigStore.getState().flush();
    const moved = await commands.vaultMove(dest);
    await openVault(moved.root);
    addToast({ title: translate("settings.vault.moved", { path: moved.root }), variant: "success" });
  } catch (error) {
    fail("settings.vault.moveFailed", error);
  }
}

function confirmDelete(name: string): void {
  const trash = trashLabel();
  useInterfaceStore.getState().setConfirm({
    title: translate("settings.vault.deleteTitle", { name }),
    body: translate("settings.vault.deleteBody", { trash }),
    confirmLabel: translate("settings.vault.deleteConfirm"),
    destructive: true,
    requireText: name,
    async onConfirm() {
      try {
        await commands.vaultDelete();
      } catch (error) {
        fail("settings.vault.deleteFailed", error);
        return;
      }
      await closeVault();
      closeSettings();
    },
  });
}

export function VaultSection() {
  const { t, resolvedLang } = useI18n();
  const vault = useNotesStore((s) => s.vault);
  const tree = useNotesStore((s) => s.tree);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);

  const backup = async () => {
    setRunning(true);
    setProgress(null);
    let stop: (() => void) | null = null;
    try {
      const dest = await chooseFolder(translate("settings.vault.chooseBackupDest"));
      if (!dest) return;
      stop = await listen<{ done: number; total: number }>("backup-progress", ({ payload }) => payload && setProgress(payload)).catch(() => null);
      const result = await commands.vaultBackup(dest);
      addToast({ title: translate("settings.vault.backupCreated", { count: result.fileCount }), description: translate("settings.vault.backupSavedTo", { path: result.path }), variant: "success" });
    } catch (error) {
      fail("settings.vault.backupFailed", error);
    } finally {
      stop?.();
      setProgress(null);
      setRunning(false);
    }
  };
  const percent = progress ? backupPercent(progress.done, progress.total) : 0;
  return (
    <div className="qm-prefs-section">
      <div className="qm-prefs-card">
        <div className="qm-prefs-row__title">{vault?.name ?? t("settings.vault.noVault")}</div>
        <code>{vault?.root ?? t("settings.vault.na")}</code>
        <div className="qm-prefs-row__desc">{vaultCountsText("settings.vault.counts", tree, vault, resolvedLang)}</div>
      </div>
      {running && progress && (
        <div className="qm-prefs-progress" role="progressbar" aria-label={t("settings.vault.creatingBackup")} aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
          <span>
            {t("settings.vault.creatingBackup")} {percent}% ({progress.done}/{progress.total})
          </span>
          <div className="qm-prefs-progress__bar">
            <i style={{ width: `${percent}%` }} />
          </div>
        </div>
      )}
      <div className="qm-prefs-buttons">
        <button type="button" className="qm-prefs-btn" disabled={!vault || running} aria-busy={running} onClick={() => void backup()}>
          {t("settings.vault.backup")}
        </button>
        <button type="button" className="qm-prefs-btn" disabled={!vault} onClick={() => void moveVault()}>
          {t("settings.vault.move")}
        </button>
        <button type="button" className="qm-prefs-btn" disabled={!vault} onClick={() => void closeVault().then(closeSettings)}>
          {t("settings.vault.close")}
        </button>
      </div>
      {vault && (
        <div className="qm-prefs-danger">
          <div className="qm-prefs-row__title">{t("settings.vault.danger")}</div>
          <p>{t("settings.vault.dangerDesc", { trash: trashLabel() })}</p>
          <button type="button" className="qm-prefs-btn qm-prefs-btn--danger" onClick={() => confirmDelete(vault.name)}>
            {t("settings.vault.delete")}
          </button>
        </div>
      )}
    </div>
  );
}
