import { useState } from "react";
import { formatBytes } from "../model/entryNames";
import { useI18n } from "../i18n/useI18n";
import { useCloudStore, type CloudStatusRecord } from "../stores/cloudStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { MembersSection } from "./sharing/MembersSection";
import { DeleteAccountDialog } from "./DeleteAccountDialog";
import { SessionsSection } from "./SessionsSection";
import { showDone, showError } from "./toasts";
import { storageFigures } from "./storageFigures";

// The signed-in account: a failed vault set-up, the account card with its storage, the shared
// vault's members, the device sessions, and the account actions.

export function AccountView({ status }: { status: CloudStatusRecord }) {
  const { t, resolvedLang } = useI18n();
  const loading = useCloudStore((s) => s.loading);
  const figures = storageFigures(status.vault);
  const [exporting, setExporting] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const email = status.email ?? "";

  async function exportData(): Promise<void> {
    setExporting(true);
    try {
      const path = await useCloudStore.getState().exportData();
      if (path !== null) showDone("settings.account.exportData", "settings.account.dataExported", { path });
    } catch (error) {
      showError(error);
    } finally {
      setExporting(false);
    }
  }

  function startDeletion(): void {
    setDeleting(true);
    // Not waited for: a failed request stays in the store's `error`, and the dialog can be closed.
    void useCloudStore
      .getState()
      .requestOtp(email, "stepup")
      .catch(() => undefined);
  }

  async function signOut(): Promise<void> {
    try {
      await useCloudStore.getState().logout();
    } catch {
      // The message stays in the store's `error`; the account view stays.
    }
  }

  function signOutEverywhere(): void {
    useInterfaceStore.getState().setConfirm({
      title: t("settings.account.logoutAllConfirmTitle"),
      body: t("settings.account.logoutAllConfirmBody"),
      confirmLabel: t("settings.account.signOutAll"),
      destructive: true,
      onConfirm: () => useCloudStore.getState().logoutAll(),
    });
  }

  return (
    <div className="qm-account-view" data-testid="account-view">
      {status.state === "vault_provision_failed" && (
        <div className="qm-account-alert" role="alert">
          <span>{t("settings.account.provisionFailed", { code: status.vault_error || "error" })}</span>
          <button type="button" className="qm-prefs-btn" onClick={() => void useCloudStore.getState().refresh()}>
            {t("settings.account.retryProvision")}
          </button>
        </div>
      )}

      <section className="qm-account-card">
        <div className="qm-account-card__email">
          <span data-testid="account-email">{status.email}</span>
          <span className="qm-account-badge">{t("common.beta")}</span>
        </div>
        <div className="qm-prefs-row__desc">
          {t("settings.account.storageUsage", { used: formatBytes(figures.usedBytes, resolvedLang), quota: formatBytes(figures.quotaBytes, resolvedLang) })}
        </div>
        <div className="qm-account-storage">
          <div
            className="qm-account-storage__bar"
            role="progressbar"
            aria-label={t("settings.account.storageAria")}
            aria-valuemin={0}
            aria-valuemax={figures.total}
            aria-valuenow={Math.min(figures.used, figures.total)}
          >
            <span style={{ width: `${figures.percent}%` }} />
          </div>
          <span className="qm-prefs-row__desc">
            {figures.percent}% ({figures.used}/{figures.total})
          </span>
        </div>
        <p className="qm-prefs-row__desc">{t("settings.account.markdownOnlyNote")}</p>
      </section>

      <MembersSection status={status} />

      <SessionsSection />

      <section className="qm-account-card" aria-labelledby="qm-account-actions">
        <h3 id="qm-account-actions">{t("settings.account.accountActionsTitle")}</h3>
        <div className="qm-prefs-buttons">
          <button type="button" className="qm-prefs-btn" disabled={exporting} aria-busy={exporting} onClick={() => void exportData()}>
            {t("settings.account.exportData")}
          </button>
          <button type="button" className="qm-prefs-btn" disabled={loading} aria-busy={loading} onClick={() => void signOut()}>
            {t("settings.account.signOut")}
          </button>
          <button type="button" className="qm-prefs-btn" disabled={loading} onClick={signOutEverywhere}>
            {t("settings.account.signOutAll")}
          </button>
          <button type="button" className="qm-prefs-btn qm-prefs-btn--danger" disabled={loading} onClick={startDeletion}>
            {t("settings.account.deleteAccount")}
          </button>
        </div>
      </section>
      {deleting && <DeleteAccountDialog email={email} onClose={() => setDeleting(false)} />}
    </div>
  );
}
