import { useEffect, useId, useState } from "react";
import { CloudSignInForm } from "../account/CloudSignInForm";
import { useI18n } from "../i18n/useI18n";
import { useCloudStore } from "../stores/cloudStore";
import { buildSyncTarget, connectDropboxWithCode, connectErrorText, newVaultPath, type SyncConnectFlow } from "../sync/connectFlow";
import { isOfferedKind, type TargetKind } from "../sync/targets";
import { chooseFolder, normaliseFolder } from "./folderChooser";

// The first-run screen's card that fetches a vault from a sync location into a new folder, step
// by step through the connect flow. Only the kinds this build can connect are offered.

const cards: { kind: TargetKind; label: string }[] = [
  { kind: "korvaneCloud", label: "Korvane Cloud" },
  { kind: "googleDrive", label: "Google Drive" },
  { kind: "dropbox", label: "Dropbox" },
  { kind: "webdav", label: "WebDAV" },
];

const titles: Partial<Record<string, string>> = {
  choose: "onboarding.syncSetup.chooseProvider",
  chooseFolder: "onboarding.syncSetup.chooseFolderTitle",
  preview: "onboarding.syncSetup.previewTitle",
  firstSync: "onboarding.syncSetup.downloading",
};

export interface JoinSyncedProps {
  flow: SyncConnectFlow;
  /** Back to the landing screen. */
  onLeave(): void;
  /** The host's open-folder screen, with a folder filled in or not. */
  onOpenFolder(folder: string | null): void;
}

export function JoinSynced({ flow, onLeave, onOpenFolder }: JoinSyncedProps) {
  const { t, plural } = useI18n();
  const [state, setState] = useState(() => flow.getState());
  useEffect(() => {
    setState(flow.getState());
    return flow.subscribe(() => setState(flow.getState()));
  }, [flow]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notEmpty, setNotEmpty] = useState(false);
  const [code, setCode] = useState("");
  const [url, setUrl] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [allowInsecure, setAllowInsecure] = useState(false);
  const localFolderDesc = useId();

  // Whether this device is already signed in to Korvane Cloud decides if its card skips sign-in.
  useEffect(() => {
    if (isOfferedKind("korvaneCloud")) void useCloudStore.getState().refresh();
  }, []);

  // A new step starts without the last step's failure.
  useEffect(() => {
    setError(null);
    setNotEmpty(false);
  }, [state.step]);

  const act = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setNotEmpty(false);
    try {
      await action();
    } catch (failure) {
      setError(connectErrorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const back = async () => {
    if (state.step === "choose") return onLeave();
    if (state.step === "signIn" || state.step === "chooseFolder") return flow.reset();
    if (state.step === "preview" || state.step === "error") {
      await flow.cancel();
      onLeave();
    }
  };

  const cancel = () =>
    act(async () => {
      await flow.cancel();
      onLeave();
    });

  const connect = (build: () => ReturnType<typeof buildSyncTarget>) => act(async () => flow.setTarget(await build()));

  const prepare = () =>
    act(async () => {
      const result = await flow.preparePreview();
      if (result.ok) return;
      setError(connectErrorText({ code: result.code, message: result.message }));
      setNotEmpty(result.code === "folder_not_empty");
    });

  const changeLocation = async () => {
    try {
      const chosen = await chooseFolder(t("firstRun.chooseLocation"));
      if (chosen !== null) flow.setFolder(normaliseFolder(chosen), state.folderName);
    } catch (failure) {
      setError(connectErrorText(failure));
    }
  };

  const title = t(titles[state.step] ?? "onboarding.syncSetup.title");
  const stepError = state.step === "error" ? (state.error && state.error !== "FIRST_SYNC_FAILED" ? state.error : t("onboarding.syncSetup.syncFailed")) : null;
  const shownError = error ?? stepError;

  return (
    <section className="qm-firstrun-card" aria-label={title}>
      {state.step !== "firstSync" && (
        <button type="button" className="qm-fr-link" title={t("firstRun.back")} disabled={busy} onClick={() => void back()}>
          ← {t("firstRun.back")}
        </button>
      )}
      <h2>{title}</h2>
      {shownError && (
        <div className="qm-firstrun-error" role="alert">
          {shownError}
          {notEmpty && (
            <button type="button" className="qm-fr-link" onClick={() => onOpenFolder(newVaultPath(state.parentDir, state.folderName))}>
              {t("onboarding.syncSetup.openAnyway")}
            </button>
          )}
        </div>
      )}

      {state.step === "choose" && (
        <div className="qm-firstrun-cards">
          {cards
            .filter((card) => isOfferedKind(card.kind))
            .map((card) => (
              <button key={card.kind} type="button" className="qm-fr-btn qm-fr-card" onClick={() => flow.choose(card.kind)}>
                {card.kind === "korvaneCloud" ? (
                  <>
                    <span>
                      {card.label} <span className="qm-account-badge">{t("onboarding.syncSetup.recommended")}</span>
                    </span>
                    <span className="qm-firstrun-note">{t("onboarding.syncSetup.korvaneCloudDesc")}</span>
                  </>
                ) : (
                  card.label
                )}
              </button>
            ))}
          <button
            type="button"
            className="qm-fr-btn qm-fr-card"
            aria-label={t("onboarding.syncSetup.localFolder")}
            aria-describedby={localFolderDesc}
            onClick={() => onOpenFolder(null)}
          >
            <span>{t("onboarding.syncSetup.localFolder")}</span>
            <span className="qm-firstrun-note" id={localFolderDesc}>
              {t("onboarding.syncSetup.localFolderDesc")}
            </span>
          </button>
        </div>
      )}

      {state.step === "signIn" && state.provider === "korvaneCloud" && (
        <CloudSignInForm onSuccess={() => flow.choose("korvaneCloud")} onCancel={() => flow.reset()} />
      )}

      {state.step === "signIn" && (state.provider === "googleDrive" || state.provider === "dropbox") && (
        <>
          <p className="qm-firstrun-note">{t("settings.sync.authInBrowserDesc")}</p>
          <button type="button" className="qm-fr-btn qm-fr-btn--primary" disabled={busy} onClick={() => void connect(() => buildSyncTarget(state.provider!, {}))}>
            {busy ? <span className="qm-spinner" aria-hidden /> : null}
            {t(state.provider === "googleDrive" ? "onboarding.syncSetup.signInWithGoogle" : "onboarding.syncSetup.signInWithDropbox")}
          </button>
          {state.provider === "dropbox" && (
            <span className="qm-firstrun-pick">
              <input
                aria-label={t("onboarding.syncSetup.dropboxCodePlaceholder")}
                placeholder={t("onboarding.syncSetup.dropboxCodePlaceholder")}
                value={code}
                onChange={(e) => setCode(e.target.value)}
              />
              <button type="button" className="qm-fr-btn" disabled={busy || !code.trim()} onClick={() => void connect(() => connectDropboxWithCode(code))}>
                {t("onboarding.syncSetup.connect")}
              </button>
            </span>
          )}
        </>
      )}

      {state.step === "signIn" && state.provider === "webdav" && (
        <form
          className="qm-firstrun-card"
          onSubmit={(e) => {
            e.preventDefault();
            void connect(() => buildSyncTarget("webdav", { url, username, password: password || undefined, allowInsecureHttp: allowInsecure }));
          }}
        >
          <label>
            {t("onboarding.syncSetup.webdavUrl")}
            <input value={url} placeholder={t("onboarding.syncSetup.webdavUrlPlaceholder")} onChange={(e) => setUrl(e.target.value)} />
          </label>
          <label>
            {t("onboarding.syncSetup.webdavUsername")}
            <input value={username} autoComplete="off" onChange={(e) => setUsername(e.target.value)} />
          </label>
          <label>
            {t("onboarding.syncSetup.webdavPassword")}
            <input type="password" value={password} autoComplete="new-password" onChange={(e) => setPassword(e.target.value)} />
          </label>
          <label className="qm-firstrun-check">
            <input type="checkbox" checked={allowInsecure} onChange={(e) => setAllowInsecure(e.target.checked)} />
            {t("onboarding.syncSetup.webdavAllowInsecure")}
          </label>
          <button type="submit" className="qm-fr-btn qm-fr-btn--primary" disabled={busy || !url.trim() || !username.trim()}>
            {t("onboarding.syncSetup.connect")}
          </button>
        </form>
      )}

      {state.step === "chooseFolder" && (
        <form
          className="qm-firstrun-card"
          onSubmit={(e) => {
            e.preventDefault();
            void prepare();
          }}
        >
          <p className="qm-firstrun-note">{t("onboarding.syncSetup.chooseFolderDesc")}</p>
          <label>
            {t("onboarding.syncSetup.folderName")}
            <input name="name" value={state.folderName} onChange={(e) => flow.setFolder(state.parentDir, e.target.value)} />
          </label>
          <label>
            {t("onboarding.syncSetup.folderLocation")}
            <span className="qm-firstrun-pick">
              <input name="location" value={state.parentDir} placeholder={t("onboarding.syncSetup.empty")} onChange={(e) => flow.setFolder(e.target.value, state.folderName)} />
              <button type="button" className="qm-fr-btn" onClick={() => void changeLocation()}>
                {t("onboarding.syncSetup.change")}
              </button>
            </span>
          </label>
          <button type="submit" className="qm-fr-btn qm-fr-btn--primary" disabled={busy || !state.folderName.trim() || !state.parentDir.trim()}>
            {busy ? <span className="qm-spinner" aria-hidden /> : null}
            {t("onboarding.syncSetup.continue")}
          </button>
        </form>
      )}

      {state.step === "preview" && (
        <>
          <p data-testid="join-count">
            {t("onboarding.syncSetup.downloadCount", {
              notes: plural("onboarding.syncSetup.noteCount", state.preview?.remoteNotes ?? 0),
              folders: plural("onboarding.syncSetup.folderCount", state.preview?.remoteFolders || 1),
            })}
          </p>
          <button type="button" className="qm-fr-btn qm-fr-btn--primary" disabled={busy} onClick={() => void act(async () => void (await flow.startFirstSync()))}>
            {t("onboarding.syncSetup.startDownload")}
          </button>
          <button type="button" className="qm-fr-btn qm-fr-btn--ghost" disabled={busy} onClick={() => void cancel()}>
            {t("onboarding.syncSetup.cancel")}
          </button>
        </>
      )}

      {state.step === "firstSync" && (
        <p className="qm-firstrun-note" role="status">
          <span className="qm-spinner" aria-hidden /> {t("onboarding.syncSetup.downloading")}
        </p>
      )}

      {state.step === "error" && (
        <>
          <button type="button" className="qm-fr-btn qm-fr-btn--primary" disabled={busy} onClick={() => void act(async () => void (await flow.retryFirstSync()))}>
            {t("onboarding.syncSetup.retry")}
          </button>
          <button type="button" className="qm-fr-btn qm-fr-btn--ghost" disabled={busy} onClick={() => void cancel()}>
            {t("onboarding.syncSetup.cancel")}
          </button>
        </>
      )}
    </section>
  );
}
