import { useI18n } from "../i18n/useI18n";
import { useCloudStore } from "../stores/cloudStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { showDone, showError } from "./toasts";

// The account's signed-in devices; every one but this device can be signed out from here.

export function SessionsSection() {
  const { t, formatDate } = useI18n();
  const sessions = useCloudStore((s) => s.sessions);

  function revoke(id: string): void {
    useInterfaceStore.getState().setConfirm({
      title: t("settings.account.revokeConfirmTitle"),
      body: t("settings.account.revokeConfirmBody"),
      confirmLabel: t("settings.account.revoke"),
      destructive: true,
      async onConfirm() {
        try {
          await useCloudStore.getState().revokeSession(id);
          showDone("settings.account.revoke");
        } catch (error) {
          showError(error);
        }
      },
    });
  }

  return (
    <section className="qm-account-card" aria-labelledby="qm-account-sessions">
      <h3 id="qm-account-sessions">{t("settings.account.sessionsTitle")}</h3>
      <ul className="qm-account-list" data-testid="account-sessions">
        {sessions.map((session) => (
          <li key={session.id} className="qm-account-list__row">
            <div>
              <div className="qm-account-list__name">
                {session.device_name} ({session.platform})
                {session.is_current && <span className="qm-account-badge">{t("settings.account.currentDevice")}</span>}
              </div>
              <div className="qm-prefs-row__desc">{t("settings.account.lastSeen", { time: formatDate(session.last_seen_at * 1000) })}</div>
            </div>
            {!session.is_current && (
              <button type="button" className="qm-prefs-btn" onClick={() => revoke(session.id)}>
                {t("settings.account.revoke")}
              </button>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
