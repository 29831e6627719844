import { useEffect, useRef, useState } from "react";
import { errorText, isErrorCode } from "../core/appError";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { useI18n } from "../i18n/useI18n";
import { bootstrap, createVault, openVault } from "../actions/vaultOps";
import { validateEntryName } from "../model/entryNames";
import { useConfigStore } from "../stores/configStore";
import { useNotesStore } from "../stores/notesStore";
import { SyncConnectFlow } from "../sync/connectFlow";
import { chooseFolder, documentsFolder, normaliseFolder } from "./folderChooser";
import { JoinSynced } from "./JoinSynced";
import "./firstRun.css";
import { WindowStrip } from "../workbench/desktop/WindowStrip";

const defaultFolderName = "Korvane Notes";
const normalise = normaliseFolder;

/** Where new vaults go by default: the core's answer, else the Documents folder, normalised; empty when neither answers. */
export async function resolveDefaultParent(): Promise<string> {
  try {
    return normalise(await commands.defaultVaultParent());
  } catch {
    try {
      return normalise(await documentsFolder());
    } catch {
      return "";
    }
  }
}

type Step = "landing" | "create" | "open" | "syncSetup";

// The join flow fills the vault store only when its first pass is done; cancelling leaves none.
const newJoinFlow = () => new SyncConnectFlow({ openVault, clearVault: () => useNotesStore.setState({ vault: null }) }, "", "Korvane");

export function FirstRun() {
  const { t } = useI18n();
  const bootError = useNotesStore((s) => s.bootError);
  const language = useConfigStore((s) => s.config.ui.language);
  const [step, setStep] = useState<Step>("landing");
  const [parent, setParent] = useState("");
  const [location, setLocation] = useState("");
  const [name, setName] = useState(defaultFolderName);
  const [openFolder, setOpenFolder] = useState("");
  const [probe, setProbe] = useState<{ exists: boolean; noteCount: number; folderCount: number } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A typed location that does not exist: named once, and made on the second Create.
  const [missing, setMissing] = useState<string | null>(null);
  const join = useRef<SyncConnectFlow | null>(null);
  join.current ??= newJoinFlow();

  useEffect(() => {
    let live = true;
    void resolveDefaultParent().then((folder) => {
      if (!live) return;
      setParent(folder);
      join.current?.setFolder(folder, "Korvane");
      setLocation((l) => l || folder);
    });
    return () => {
      live = false;
    };
  }, []);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure, translate));
    } finally {
      setBusy(false);
    }
  };

  const startWriting = () =>
    run(async () => {
      try {
        await createVault(parent, defaultFolderName);
      } catch (failure) {
        if (!isErrorCode(failure, "conflict")) throw failure;
        await openVault(`${parent}/${defaultFolderName}`);
      }
    });

  const nameCheck = validateEntryName(name);
  const target = location ? `${location}/${name}` : name;

  const probeFolder = (folder: string) =>
    run(async () => {
      setProbe(null);
      if (folder.trim()) setProbe(await commands.vaultProbe(normalise(folder.trim())));
    });

  // The host's folder dialog; a host without one (a browser on the bridge) leaves the typed path.
  const pick = async (title: string): Promise<string | null> => {
    try {
      const chosen = await chooseFolder(title);
      return chosen === null ? null : normalise(chosen);
    } catch (failure) {
      setError(errorText(failure, translate));
      return null;
    }
  };
  const chooseLocation = async () => {
    const folder = await pick(t("firstRun.chooseLocation"));
    if (folder !== null) setLocation(folder);
  };
  const chooseOpenFolder = async () => {
    const folder = await pick(t("firstRun.chooseNotesFolder"));
    if (folder === null) return;
    setOpenFolder(folder);
    await probeFolder(folder);
  };
  const haveNotes = async () => {
    setError(null);
    const folder = await pick(t("firstRun.chooseNotesFolder"));
    if (folder === null) {
      // Cancelled, or no dialog here: the open step lets the path be typed or chosen again.
      setStep("open");
      return;
    }
    await run(() => openVault(folder));
  };

  const forget = async () => {
    useConfigStore.getState().setVault(null);
    await useConfigStore.getState().flush();
    useNotesStore.setState({ bootError: null });
  };

  return (
    <div className="qm-firstrun">
      <WindowStrip className="qm-firstrun-bar" />
      <main className="qm-firstrun-column">
        <p className="qm-firstrun-brand">Korvane</p>
        <label className="qm-firstrun-lang">
          {t("firstRun.chooseLanguage")}
          <select
            data-testid="onboarding-lang-select"
            value={language}
            onChange={(e) => useConfigStore.getState().setUi({ language: e.target.value as "system" | "en" | "id" })}
          >
            <option value="system">{t("languages.system")}</option>
            <option value="en">{t("languages.en")}</option>
            <option value="id">{t("languages.id")}</option>
          </select>
        </label>
        <h1>{t("firstRun.tagline")}</h1>
        <p className="qm-firstrun-sub">{t("firstRun.subtitle")}</p>
        {bootError && (
          <div className="qm-firstrun-alert" role="alert">
            <p>{t("firstRun.bootError", { path: bootError.root, error: bootError.message })}</p>
            <button type="button" className="qm-fr-btn" onClick={() => void bootstrap()}>
              {t("firstRun.tryAgain")}
            </button>
            <button type="button" className="qm-fr-btn qm-fr-btn--ghost" onClick={() => void forget()}>
              {t("firstRun.forget")}
            </button>
          </div>
        )}
        {error && (
          <div className="qm-firstrun-error" role="alert">
            {error}
          </div>
        )}
        {step === "landing" && (
          <div className="qm-firstrun-landing">
            <button type="button" className="qm-fr-btn qm-fr-btn--primary qm-fr-btn--large" disabled={!parent || busy} onClick={() => void startWriting()}>
              {busy ? <span className="qm-spinner" aria-hidden /> : null}
              {t("firstRun.startWriting")}
            </button>
            <p className="qm-firstrun-note">
              {parent ? `${t("firstRun.savedIn", { path: `${parent}/${defaultFolderName}` })} ` : null}
              <button type="button" className="qm-fr-link" onClick={() => setStep("create")}>
                {parent ? t("firstRun.change") : t("firstRun.choose")}
              </button>
            </p>
            <button type="button" className="qm-fr-btn qm-fr-btn--large" disabled={busy} onClick={() => void haveNotes()}>
              {t("firstRun.haveNotes")}
            </button>
            <button
              type="button"
              className="qm-fr-btn qm-fr-btn--large"
              disabled={busy}
              onClick={() => {
                join.current?.reset();
                setError(null);
                setStep("syncSetup");
              }}
            >
              {t("onboarding.syncSetup.title")}
            </button>
          </div>
        )}
        {step === "syncSetup" && join.current && (
          <JoinSynced
            flow={join.current}
            onLeave={() => setStep("landing")}
            onOpenFolder={(folder) => {
              setProbe(null);
              setOpenFolder(folder ?? "");
              setStep("open");
              if (folder) void probeFolder(folder);
            }}
          />
        )}
        {step === "create" && (
          <form
            className="qm-firstrun-card"
            aria-label={t("firstRun.createTitle")}
            onSubmit={(e) => {
              e.preventDefault();
              const folder = normalise(location);
              void run(async () => {
                if (missing !== folder) {
                  const found = await commands.vaultProbe(folder).then((p) => p.exists, () => true);
                  if (!found) return setMissing(folder);
                }
                await createVault(folder, name);
              });
            }}
          >
            <button type="button" className="qm-fr-link" title={t("firstRun.back")} onClick={() => setStep("landing")}>
              ← {t("firstRun.back")}
            </button>
            <h2>{t("firstRun.createTitle")}</h2>
            <label>
              {t("firstRun.folderName")}
              <input name="name" value={name} onChange={(e) => setName(e.target.value)} />
            </label>
            {!nameCheck.valid && <span className="qm-firstrun-field-error">{nameCheck.error}</span>}
            <label>
              {t("firstRun.location")}
              <span className="qm-firstrun-pick">
                <input name="location" value={location} placeholder={t("firstRun.noFolder")} onChange={(e) => (setLocation(e.target.value), setMissing(null))} />
                <button type="button" className="qm-fr-btn" onClick={() => void chooseLocation()}>
                  {t("firstRun.choose")}
                </button>
              </span>
            </label>
            <p className="qm-firstrun-note">{t("firstRun.willBeSaved", { path: target })}</p>
            {missing !== null && (
              <p className="qm-firstrun-warn" role="alert">
                {t("firstRun.locationMissing", { path: missing })}
              </p>
            )}
            <button type="submit" className="qm-fr-btn qm-fr-btn--primary" disabled={!nameCheck.valid || !location.trim() || busy}>
              {t("firstRun.create")}
            </button>
          </form>
        )}
        {step === "open" && (
          <form
            className="qm-firstrun-card"
            aria-label={t("firstRun.openTitle")}
            onSubmit={(e) => {
              e.preventDefault();
              void run(() => openVault(normalise(openFolder.trim())));
            }}
          >
            <button type="button" className="qm-fr-link" title={t("firstRun.back")} onClick={() => setStep("landing")}>
              ← {t("firstRun.back")}
            </button>
            <h2>{t("firstRun.openTitle")}</h2>
            <label>
              {t("firstRun.chooseNotesFolder")}
              <span className="qm-firstrun-pick">
                <input
                  name="root"
                  value={openFolder}
                  placeholder={t("firstRun.noFolder")}
                  onChange={(e) => setOpenFolder(e.target.value)}
                  onBlur={() => void probeFolder(openFolder)}
                />
                <button type="button" className="qm-fr-btn" onClick={() => void chooseOpenFolder()}>
                  {t("firstRun.choose")}
                </button>
              </span>
            </label>
            {probe && (
              <div className="qm-firstrun-note">
                <p>{t("firstRun.found", { notes: probe.noteCount, folders: probe.folderCount })}</p>
                {probe.noteCount === 0 && <p>{t("firstRun.noNotes")}</p>}
                {(probe.folderCount > 1000 || probe.noteCount > 5000) && <p className="qm-firstrun-warn">{t("firstRun.large")}</p>}
              </div>
            )}
            <button type="submit" className="qm-fr-btn qm-fr-btn--primary" disabled={!openFolder.trim() || busy}>
              {t("firstRun.open")}
            </button>
          </form>
        )}
      </main>
    </div>
  );
}
