import { useEffect, useRef, useState } from "react";
import { errorText, isErrorCode } from "../core/appError";
import type { SyncTarget } from "../core/appConfig";
import { commands } from "../core/commands";
import type { SyncReport } from "../core/records";
import { localizeCoreMessage } from "../i18n/coreMessages";
import { currentLanguage, formatRelativeTime, translate } from "../i18n/translate";
import { useI18n } from "../i18n/useI18n";
import { Row } from "../ui/controls";
import { useConfigStore } from "../stores/configStore";
import { addToast, useInterfaceStore } from "../stores/interfaceStore";
import { isMobileShell } from "../stores/platformInfo";
import { useSyncStore } from "../stores/syncStore";
import { cloudTargetOf, useCloudStore } from "../stores/cloudStore";
import { chooseFolder } from "../ui/folderChooser";
import { buildSyncTarget, connectDropboxWithCode } from "./connectFlow";
import { StorageUsagePanel } from "./StorageUsagePanel";
import { OFFERED_TARGET_KINDS, targetDescription, type TargetKind } from "./targets";
import { offersInsecureHttp, webdavAddressProblem, webdavProblemText } from "./webdavAddress";
import "./sync.css";

// The Sync page of the Preferences: where this vault is synchronised, how often, and the form
// that connects a location. Secrets go to the system keychain through the core, never into the
// configuration.

type Choice = TargetKind | "none";

const intervals: [number, string][] = [
  [0, "settings.sync.intervalManual"],
  [5, "settings.sync.interval5m"],
  [15, "settings.sync.interval15m"],
  [30, "settings.sync.interval30m"],
  [60, "settings.sync.interval1h"],
];

const providerLabel: Record<TargetKind, string> = {
  korvaneCloud: "sync.cloud.recommended",
  googleDrive: "Google Drive",
  dropbox: "Dropbox",
  webdav: "settings.sync.providerWebdav",
  localFolder: isMobileShell() ? "settings.sync.folderDevice" : "settings.sync.folderPc",
};

const errorExplanations: Record<string, string> = {
  auth_required: "sync.cloud.authRequired",
  key_changed: "sync.cloud.keyChanged",
  decrypt_failed: "sync.cloud.decryptFailed",
  vault_rekeying: "sync.cloud.vaultRekeying",
  quota_exceeded: "sync.cloud.quotaExceeded",
  manifest_rollback: "sync.cloud.manifestRollback",
  update_required: "sync.cloud.updateRequired",
};

const store = () => translate("settings.sync.systemKeychain");
const googleNotConfigured = "Google Drive is not configured in this build";
const fail = (title: string, error: unknown, target?: SyncTarget | null) =>
  addToast({ title: translate(title), description: targetErrorText(error, target), variant: "danger" });
// A WebDAV server that refuses the account is no lost sign-in: the core's own sentence says which
// server refused it and what to check; without it, the page's own.

/** The text of a failure for `target`: a refused WebDAV account in the core's words. */
function targetErrorText(error: unknown, target?: SyncTarget | null): string {
  if (target?.kind === "webdav" && isErrorCode(error, "auth_required")) {
    const message = (error as Error).message;
    return (message && (localizeCoreMessage(message, currentLanguage()) ?? message)) || translate("settings.sync.webdavRefused");
  }
  return errorText(error, translate);
}
const warn = (title: string, description: string): void => void addToast({ title: translate(title), description: translate(description), variant: "warning" });

const goToAccount = () => {
  const ui = useInterfaceStore.getState();
  if (isMobileShell()) ui.setMobileSettingsPage("account");
  else ui.showSettingsSection("account");
};

/** The last report in a few words, or null without one. */
export function reportSummary(report: SyncReport | null, t: (key: string, values?: Record<string, unknown>) => string): string | null {
  if (!report) return null;
  const conflicts = report.conflicts.length;
  if (report.uploaded + report.downloaded + report.deleted + conflicts === 0) return t("settings.sync.upToDate");
  const summary = t("settings.sync.lastRunSummary", { up: report.uploaded, down: report.downloaded, deleted: report.deleted });
  return conflicts > 0 ? `${summary} · ${t("settings.sync.lastRunKeptBoth", { count: conflicts })}` : summary;
}

function lastSyncedText(at: string | null, t: (key: string, values?: Record<string, unknown>) => string): string {
  const time = at && !Number.isNaN(Date.parse(at)) ? formatRelativeTime(at) : t("settings.sync.never");
  return t("settings.sync.lastSynced", { time });
}

export function SyncSettings() {
  const { t } = useI18n();
  const sync = useConfigStore((s) => s.config.sync);
  const configured = sync.target;
  const phase = useSyncStore((s) => s.phase);
  const lastRun = useSyncStore((s) => s.lastRun);
  const storeError = useSyncStore((s) => s.error);
  const storeErrorCode = useSyncStore((s) => s.errorCode);

  const [choice, setChoice] = useState<Choice>(configured?.kind ?? "none");
  const [path, setPath] = useState("");
  const [url, setUrl] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [hasStored, setHasStored] = useState(false);
  const [checking, setChecking] = useState(false);
  const [allowInsecure, setAllowInsecure] = useState(false);
  const [testResult, setTestResult] = useState<{ ok: boolean; message: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [dropboxCode, setDropboxCode] = useState("");
  // Google Drive and Dropbox share one busy flag for their sign-ins.
  const [signingIn, setSigningIn] = useState(false);
  const [connectingCode, setConnectingCode] = useState(false);
  const check = useRef(0);
  const cloudStatus = useCloudStore((s) => s.status);
  const cloudTarget = cloudTargetOf(cloudStatus);

  // The cloud choice needs to know whether this device is signed in.
  useEffect(() => {
    void useCloudStore.getState().refresh();
  }, []);

  // The page follows the configured target whenever it changes.
  useEffect(() => {
    setChoice(configured?.kind ?? "none");
    if (configured?.kind === "localFolder") setPath(configured.path);
    if (configured?.kind === "webdav") {
      setUrl(configured.url);
      setUsername(configured.username);
    }
  }, [configured]);

  // Looks up a saved password for what is typed now; answers for an older pair are ignored.
  useEffect(() => {
    const address = url.trim();
    const account = username.trim();
    const id = ++check.current;
    if (choice !== "webdav" || address === "" || account === "") {
      setChecking(false);
      return;
    }
    setChecking(true);
    commands
      .syncHasCredential({ kind: "webdav", url: address, username: account })
      .catch(() => false)
      .then((stored) => {
        if (id !== check.current) return;
        setHasStored(stored === true);
        setChecking(false);
      });
    // The choice is left out on purpose: coming back to WebDAV keeps the flag cleared until an edit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [url, username]);

  const choose = (next: Choice) => {
    setChoice(next);
    setPassword("");
    setHasStored(false);
    setTestResult(null);
  };

  function formTarget(): SyncTarget | null {
    if (choice === "localFolder") return path.trim() ? { kind: "localFolder", path: path.trim() } : null;
    if (choice === "webdav") return url.trim() && username.trim() ? { kind: "webdav", url: url.trim(), username: username.trim() } : null;
    if ((choice === "dropbox" || choice === "googleDrive") && configured?.kind === choice) return configured;
    if (choice === "korvaneCloud") return cloudTarget;
    return null;
  }

  const addressProblem = (target: SyncTarget) => (target.kind === "webdav" ? webdavAddressProblem(target.url, allowInsecure) : null);

  async function testConnection(): Promise<void> {
    const target = formTarget();
    if (!target) return warn("settings.sync.fillTargetTitle", "settings.sync.fillTargetTestDesc");
    const problem = addressProblem(target);
    if (problem) return setTestResult({ ok: false, message: t(webdavProblemText[problem]) });
    setTesting(true);
    try {
      if (target.kind === "webdav" && password) await commands.syncTestConnectionWith(target, password);
      else await commands.syncTestConnection(target);
      setTestResult({ ok: true, message: t("settings.sync.connectionSuccess") });
      addToast({
        title: t("settings.sync.connectionSuccess"),
        description: t("settings.sync.connectedTo", { target: targetDescription(target) }),
        variant: "success",
      });
    } catch (error) {
      const message = targetErrorText(error, target);
      setTestResult({ ok: false, message });
      addToast({ title: t("settings.sync.connectionFailed"), description: message, variant: "danger" });
    } finally {
      setTesting(false);
    }
  }

  async function saveTarget(): Promise<void> {
    const target = formTarget();
    if (!target) {
      return warn("settings.sync.fillTargetTitle", choice === "localFolder" ? "settings.sync.chooseFolderDesc" : "settings.sync.enterServerDesc");
    }
    const problem = addressProblem(target);
    if (problem) {
      addToast({ title: t("settings.sync.invalidConfigTitle"), description: t(webdavProblemText[problem]), variant: "danger" });
      return;
    }
    setSaving(true);
    try {
      if (target.kind === "webdav") {
        if (password) {
          await commands.syncTestConnectionWith(target, password);
          await commands.syncSetCredential(target, password);
        } else if (!hasStored) {
          throw new Error(t("settings.sync.enterPasswordError"));
        } else {
          await commands.syncTestConnection(target);
        }
      } else {
        await commands.syncTestConnection(target);
      }
      await useConfigStore.getState().setSync({ target, lastSyncedAt: null });
      setPassword("");
      if (target.kind === "webdav") setHasStored(true);
      addToast({
        title: t("settings.sync.targetSavedTitle"),
        description: t("settings.sync.targetSavedDesc", { target: targetDescription(target) }),
        variant: "success",
      });
    } catch (error) {
      fail("settings.sync.targetSaveFailed", error, target);
    } finally {
      setSaving(false);
    }
  }

  async function signIn(kind: "googleDrive" | "dropbox"): Promise<void> {
    const google = kind === "googleDrive";
    setSigningIn(true);
    const pending = addToast({ title: t(google ? "settings.sync.googleSignInTitle" : "settings.sync.dropboxSignInTitle"), description: t("settings.sync.authInBrowserDesc") });
    try {
      const target = await buildSyncTarget(kind, {});
      await useConfigStore.getState().setSync({ target, lastSyncedAt: null });
      connected(target);
    } catch (error) {
      const notConfigured = isErrorCode(error, "not_configured");
      // A build without the service's app opened no browser: the toast that points to one goes.
      if (notConfigured) useInterfaceStore.getState().removeToast(pending);
      const description = notConfigured ? (google ? googleNotConfigured : t("settings.sync.dropboxNotConfigured")) : errorText(error, translate);
      addToast({ title: t(google ? "settings.sync.googleConnectFailed" : "settings.sync.dropboxConnectFailed"), description, variant: "danger" });
    } finally {
      setSigningIn(false);
    }
  }

  function connected(target: SyncTarget): void {
    const google = target.kind === "googleDrive";
    addToast({
      title: t(google ? "settings.sync.googleConnectedTitle" : "settings.sync.dropboxConnectedTitle"),
      description: t(google ? "settings.sync.googleConnectedDesc" : "settings.sync.dropboxConnectedDesc", { email: "email" in target ? target.email : "" }),
      variant: "success",
    });
  }

  async function connectWithCode(): Promise<void> {
    const code = dropboxCode.trim();
    if (!code) return warn("settings.sync.authCodeTitle", "settings.sync.authCodeDesc");
    setConnectingCode(true);
    try {
      const target = await connectDropboxWithCode(code);
      await useConfigStore.getState().setSync({ target, lastSyncedAt: null });
      connected(target);
    } catch (error) {
      fail("settings.sync.dropboxConnectFailed", error);
    } finally {
      setDropboxCode("");
      setConnectingCode(false);
    }
  }

  async function syncNow(): Promise<void> {
    if (!configured) return warn("settings.sync.noTargetTitle", "settings.sync.noTargetDesc");
    const report = await useSyncStore.getState().run(configured);
    if (!report) return;
    await useConfigStore
      .getState()
      .setSync({ lastSyncedAt: new Date().toISOString() })
      .catch(() => undefined);
  }

  function removePassword(): void {
    if (!configured) return;
    useInterfaceStore.getState().setConfirm({
      title: t("settings.sync.removePasswordConfirmTitle"),
      body: t("settings.sync.removePasswordConfirmBody"),
      confirmLabel: t("settings.sync.removePasswordConfirm"),
      destructive: true,
      async onConfirm() {
        try {
          await commands.syncForgetCredential(configured);
        } catch (error) {
          fail("settings.sync.passwordRemoveFailed", error);
          return;
        }
        setHasStored(false);
        setPassword("");
        addToast({
          title: translate("settings.sync.passwordRemovedTitle"),
          description: translate("settings.sync.passwordRemovedDesc", { store: store() }),
          variant: "success",
        });
      },
    });
  }

  async function disconnect(): Promise<void> {
    const previous = configured;
    try {
      await useConfigStore.getState().setSync({ target: null, lastSyncedAt: null });
    } catch {
      return; // the configuration store has said that it could not save
    }
    if (previous) await commands.syncForgetCredential(previous).catch(() => undefined);
    choose("none");
    setPath("");
    setUrl("");
    setUsername("");
    setAllowInsecure(false);
  }

  async function pickFolder(): Promise<void> {
    try {
      const chosen = await chooseFolder(t("settings.sync.chooseSyncFolder"));
      if (chosen) setPath(chosen);
    } catch (error) {
      fail("toasts.settings.saveFailed", error);
    }
  }

  const summary = reportSummary(lastRun, t);
  const webdavRefusedNow = configured?.kind === "webdav" && storeErrorCode === "auth_required";
  const explanation = storeErrorCode && !webdavRefusedNow ? errorExplanations[storeErrorCode] : undefined;
  const plainText = configured && configured.kind !== "korvaneCloud" && configured.kind !== "localFolder";
  const providerName = configured?.kind === "webdav" ? t("settings.sync.providerWebdav") : configured?.kind === "dropbox" ? "Dropbox" : "Google Drive";
  const offered: Choice[] = [...OFFERED_TARGET_KINDS, "none"];
  if (choice !== "none" && !offered.includes(choice)) offered.unshift(choice);

  return (
    <div className="qm-prefs-section qm-sync" data-testid="sync-settings">
      <div className="qm-sync-status" role="group" aria-label={t("settings.sections.sync")}>
        <div className="qm-sync-status__title">{t(configured ? "settings.sync.statusSyncing" : "settings.sync.statusOff")}</div>
        <div className="qm-sync-status__target">{configured ? targetDescription(configured) : t("settings.sync.noTarget")}</div>
        <div className="qm-sync-status__last" data-testid="sync-last">
          {lastSyncedText(sync.lastSyncedAt, t)}
          {summary && ` · ${summary}`}
        </div>
      </div>

      {configured && (
        <Row title={t("settings.sync.autoSyncInterval")}>
          <select
            aria-label={t("settings.sync.autoSyncAria")}
            value={sync.intervalMinutes}
            onChange={(e) => void useConfigStore.getState().setSync({ intervalMinutes: Number(e.target.value) }).catch(() => undefined)}
          >
            {intervals.map(([minutes, key]) => (
              <option key={minutes} value={minutes}>
                {t(key)}
              </option>
            ))}
          </select>
        </Row>
      )}

      {storeError && (
        <p className="qm-prefs-error" role="alert" data-testid="sync-error">
          {webdavRefusedNow ? t("settings.sync.webdavRefused") : explanation ? t(explanation) : storeError}
        </p>
      )}

      {configured && (
        <div className="qm-prefs-note">
          <p>{t("sync.cloud.notesOnlyDisclaimer")}</p>
          {plainText && <p>{t("settings.sync.plainTextNote", { provider: providerName })}</p>}
        </div>
      )}

      <div className="qm-prefs-buttons" role="group" aria-label={t("settings.sync.providerAria")}>
        {offered.map((kind) => (
          <button
            key={kind}
            type="button"
            className={`qm-prefs-btn${choice === kind ? " qm-prefs-btn--primary" : ""}`}
            aria-pressed={choice === kind}
            onClick={() => choose(kind)}
          >
            {kind === "none" ? t("settings.sync.providerOff") : t(providerLabel[kind])}
          </button>
        ))}
      </div>

      {choice === "localFolder" && (
        <div className="qm-sync-pane">
          <label className="qm-prefs-field">
            <span className="qm-prefs-row__title">{t("settings.sync.folderLabel")}</span>
            <input value={path} placeholder={t("settings.sync.folderPlaceholder")} aria-label={t("settings.sync.folderLabel")} onChange={(e) => setPath(e.target.value)} />
            <span className="qm-prefs-row__desc">{t("settings.sync.folderHint")}</span>
          </label>
          <div className="qm-prefs-buttons">
            <button type="button" className="qm-prefs-btn" onClick={() => void pickFolder()}>
              {t("settings.sync.chooseFolder")}
            </button>
          </div>
        </div>
      )}

      {choice === "webdav" && (
        <div className="qm-sync-pane">
          <label className="qm-prefs-field">
            <span className="qm-prefs-row__title">{t("settings.sync.serverAddressLabel")}</span>
            <input
              value={url}
              placeholder={t("settings.sync.serverAddressPlaceholder")}
              aria-label={t("settings.sync.serverAddressLabel")}
              onChange={(e) => (setUrl(e.target.value), setTestResult(null))}
            />
            <span className="qm-prefs-row__desc">{t("settings.sync.serverAddressHint")}</span>
          </label>
          <label className="qm-prefs-field">
            <span className="qm-prefs-row__title">{t("settings.sync.accountNameLabel")}</span>
            <input
              value={username}
              placeholder={t("settings.sync.accountNamePlaceholder")}
              aria-label={t("settings.sync.accountNameLabel")}
              autoComplete="off"
              onChange={(e) => (setUsername(e.target.value), setTestResult(null))}
            />
            <span className="qm-prefs-row__desc">{t("settings.sync.accountNameHint")}</span>
          </label>
          <label className="qm-prefs-field">
            <span className="qm-prefs-row__title">{t("settings.sync.appPasswordLabel")}</span>
            <input
              type="password"
              value={password}
              autoComplete="new-password"
              placeholder={hasStored ? t("settings.sync.storedPlaceholder") : undefined}
              aria-label={t("settings.sync.appPasswordLabel")}
              onChange={(e) => setPassword(e.target.value)}
            />
            <span className="qm-prefs-row__desc">
              {hasStored ? t("settings.sync.storedPasswordHint", { store: store() }) : t("settings.sync.newPasswordHint")}
            </span>
          </label>
          <p className="qm-prefs-row__desc" data-testid="sync-password-state">
            {checking ? t("settings.sync.checkingPassword") : t("settings.sync.passwordKeptIn", { store: store() })}
          </p>
          {offersInsecureHttp(url) && (
            <label className="qm-sync-check">
              <input type="checkbox" checked={allowInsecure} onChange={(e) => setAllowInsecure(e.target.checked)} />
              {t("settings.sync.allowInsecureHttp")}
            </label>
          )}
          <div className="qm-prefs-buttons">
            <button type="button" className="qm-prefs-btn" disabled={testing} onClick={() => void testConnection()}>
              {t(testing ? "settings.sync.testingConnection" : "settings.sync.testConnection")}
            </button>
            {testResult && (
              <span className={`qm-sync-result ${testResult.ok ? "is-ok" : "is-failed"}`} data-testid="sync-test-result">
                {testResult.message}
              </span>
            )}
            {configured?.kind === "webdav" && hasStored && (
              <button type="button" className="qm-prefs-btn" onClick={removePassword}>
                {t("settings.sync.removeStoredPassword")}
              </button>
            )}
          </div>
        </div>
      )}

      {choice === "korvaneCloud" && (
        <div className="qm-sync-pane" data-testid="sync-cloud-pane">
          {cloudTarget ? (
            <>
              <span className="qm-prefs-row__title">{t("sync.cloud.title")}</span>
              <div className="qm-sync-status__target">{cloudTarget.accountEmail}</div>
              <p className="qm-prefs-row__desc">{t("sync.cloud.notesOnlyDisclaimer")}</p>
              {configured?.kind === "korvaneCloud" && <StorageUsagePanel target={configured} provider="Korvane Cloud" />}
              {configured?.kind !== "korvaneCloud" && (
                <div className="qm-prefs-buttons">
                  <button type="button" className="qm-prefs-btn" disabled={saving} onClick={() => void saveTarget()}>
                    {t("common.enable")} {t("sync.cloud.title")}
                  </button>
                </div>
              )}
            </>
          ) : (
            <>
              <p className="qm-prefs-row__desc">{t("sync.cloud.notSignedIn")}</p>
              <div className="qm-prefs-buttons">
                <button type="button" className="qm-prefs-btn" onClick={goToAccount}>
                  {t("sync.cloud.goToAccount")}
                </button>
              </div>
            </>
          )}
        </div>
      )}

      {choice === "googleDrive" &&
        (configured?.kind === "googleDrive" ? (
          <div className="qm-sync-pane">
            <p className="qm-prefs-row__title">{t("settings.sync.connectedGoogle")}</p>
            <div className="qm-sync-account">{configured.email}</div>
            <p className="qm-prefs-row__desc">{t("settings.sync.googleSyncing", { store: store() })}</p>
            <StorageUsagePanel target={configured} provider="Google Drive" />
            <div className="qm-prefs-buttons">
              <button type="button" className="qm-prefs-btn" onClick={() => void disconnect()}>
                {t("settings.sync.disconnectGoogle")}
              </button>
            </div>
          </div>
        ) : (
          <div className="qm-sync-pane">
            <p className="qm-prefs-row__desc">{t("settings.sync.connectGoogleDesc")}</p>
            <div className="qm-prefs-buttons">
              <button type="button" className="qm-prefs-btn qm-prefs-btn--primary" disabled={signingIn} onClick={() => void signIn("googleDrive")}>
                {t(signingIn ? "settings.sync.waitingAuth" : "settings.sync.signInGoogle")}
              </button>
            </div>
            <p className="qm-prefs-row__desc">{t("settings.sync.refreshTokenKeptIn", { store: store() })}</p>
          </div>
        ))}

      {choice === "dropbox" &&
        (configured?.kind === "dropbox" ? (
          <div className="qm-sync-pane">
            <p className="qm-prefs-row__title">{t("settings.sync.connectedDropbox")}</p>
            <div className="qm-sync-account">{configured.email}</div>
            <p className="qm-prefs-row__desc">{t("settings.sync.dropboxSyncing", { store: store() })}</p>
            <StorageUsagePanel target={configured} provider="Dropbox" />
            <div className="qm-prefs-buttons">
              <button type="button" className="qm-prefs-btn" onClick={() => void disconnect()}>
                {t("settings.sync.disconnectDropbox")}
              </button>
            </div>
          </div>
        ) : (
          <div className="qm-sync-pane">
            <p className="qm-prefs-row__desc">{t("settings.sync.connectDropboxDesc")}</p>
            <div className="qm-prefs-buttons">
              <button type="button" className="qm-prefs-btn qm-prefs-btn--primary" disabled={signingIn} onClick={() => void signIn("dropbox")}>
                {t(signingIn ? "settings.sync.waitingAuth" : "settings.sync.signInDropbox")}
              </button>
            </div>
            <p className="qm-prefs-row__desc">{t("settings.sync.refreshTokenKeptIn", { store: store() })}</p>
            <details>
              <summary>{t("settings.sync.manualDropboxSummary")}</summary>
              <label className="qm-prefs-field">
                <span className="qm-prefs-row__title">{t("settings.sync.authCodeLabel")}</span>
                <input
                  type="password"
                  autoComplete="off"
                  value={dropboxCode}
                  placeholder={t("settings.sync.authCodePlaceholder")}
                  aria-label={t("settings.sync.authCodeLabel")}
                  onChange={(e) => setDropboxCode(e.target.value)}
                />
                <span className="qm-prefs-row__desc">{t("settings.sync.authCodeHint")}</span>
              </label>
              <div className="qm-prefs-buttons">
                <button type="button" className="qm-prefs-btn" disabled={!dropboxCode.trim() || connectingCode} onClick={() => void connectWithCode()}>
                  {t(connectingCode ? "settings.sync.connecting" : "settings.sync.connectManualCode")}
                </button>
              </div>
            </details>
          </div>
        ))}

      <div className="qm-prefs-buttons">
        {choice !== "googleDrive" && choice !== "dropbox" && choice !== "none" && (
          <button type="button" className="qm-prefs-btn qm-prefs-btn--primary" disabled={saving} onClick={() => void saveTarget()}>
            {t("settings.sync.saveTarget")}
          </button>
        )}
        <button type="button" className="qm-prefs-btn" disabled={!configured || phase === "syncing"} onClick={() => void syncNow()}>
          {t(phase === "syncing" ? "settings.sync.syncing" : "settings.sync.syncNow")}
        </button>
        {configured && (
          <button type="button" className="qm-prefs-btn" onClick={() => void disconnect()}>
            {t("settings.sync.disconnect")}
          </button>
        )}
      </div>

      <p className="qm-prefs-row__desc">{t("settings.sync.conflictExplanation")}</p>
    </div>
  );
}
