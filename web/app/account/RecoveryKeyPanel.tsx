import { useState } from "react";
import { useI18n } from "../i18n/useI18n";
import { useCloudStore } from "../stores/cloudStore";
import { showDone, showError } from "./toasts";
import "./account.css";

// The recovery key that registration, key set-up or a fresh reset just made, shown once. The
// page cannot be left until the user says the key is saved.

export const CLIPBOARD_CLEAR_MS = 60_000;

/** Copies the key, and empties the clipboard a minute later if it still holds exactly the key. */
export async function copyRecoveryKey(key: string, clipboard: Clipboard = navigator.clipboard): Promise<void> {
  await clipboard.writeText(key);
  setTimeout(() => {
    void clipboard
      .readText()
      .then((now) => (now === key ? clipboard.writeText("") : undefined))
      .catch(() => undefined);
  }, CLIPBOARD_CLEAR_MS);
}

export function RecoveryKeyPanel({ onDone }: { onDone?: () => void }) {
  const { t } = useI18n();
  const key = useCloudStore((s) => s.pendingRecoveryKey);
  const [saved, setSaved] = useState(false);
  const [saving, setSaving] = useState(false);
  if (!key) return null;

  async function copy(): Promise<void> {
    try {
      await copyRecoveryKey(key!);
    } catch (error) {
      showError(error);
      return;
    }
    showDone("common.copy", "settings.account.keyCopied");
  }

  async function saveToFile(): Promise<void> {
    setSaving(true);
    try {
      const path = await useCloudStore.getState().saveRecoveryKey(key!);
      if (path === null) return;
      showDone("settings.account.saveTxt", "settings.account.keySaved", { path });
      setSaved(true);
    } catch (error) {
      showError(error);
    } finally {
      setSaving(false);
    }
  }

  async function done(): Promise<void> {
    const store = useCloudStore.getState();
    store.dismissRecoveryKey();
    await store.refresh();
    onDone?.();
  }

  return (
    <section className="qm-account-recovery" data-testid="recovery-key-panel">
      <h3>{t("settings.account.recoveryKeyTitle")}</h3>
      <p className="qm-prefs-row__desc">{t("settings.account.recoveryKeyDesc")}</p>
      <output className="qm-account-recovery__key" data-testid="recovery-key">
        {key}
      </output>
      <div className="qm-prefs-buttons">
        <button type="button" className="qm-prefs-btn" onClick={() => void copy()}>
          {t("settings.account.copyKey")}
        </button>
        <button type="button" className="qm-prefs-btn" disabled={saving} aria-busy={saving} onClick={() => void saveToFile()}>
          {t("settings.account.saveTxt")}
        </button>
      </div>
      <label className="qm-sync-check">
        <input type="checkbox" checked={saved} onChange={(e) => setSaved(e.target.checked)} />
        {t("settings.account.confirmSaved")}
      </label>
      <div className="qm-prefs-buttons">
        <button type="button" className="qm-prefs-btn qm-prefs-btn--primary" disabled={!saved} onClick={() => void done()}>
          {t("settings.account.done")}
        </button>
      </div>
    </section>
  );
}
