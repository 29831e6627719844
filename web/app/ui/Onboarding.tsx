import { useEffect, useState, type FormEvent } from "react";
import { errorText } from "../core/appError";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { useI18n } from "../i18n/useI18n";
import { bootstrap, createVault, openVault } from "../notes/vaultOps";
import { useConfigStore } from "../stores/configStore";
import { addToast } from "../stores/interfaceStore";
import { useNotesStore } from "../stores/notesStore";

/** The first-run screen: create a vault or open a folder; shows why a remembered vault failed. */
export function Onboarding() {
  const { t } = useI18n();
  const bootError = useNotesStore((s) => s.bootError);
  const [parent, setParent] = useState("");
  const [name, setName] = useState(() => translate("onboarding.createDefaultName"));
  const [root, setRoot] = useState("");
  const [working, setWorking] = useState(false);

  useEffect(() => {
    let live = true;
    commands.defaultVaultParent().then(
      (folder) => live && setParent((current) => current || folder),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const run = (action: () => Promise<void>) => async (event: FormEvent) => {
    event.preventDefault();
    setWorking(true);
    try {
      await action();
    } catch (error) {
      addToast({ title: translate("onboarding.failed"), description: errorText(error, translate), variant: "danger" });
    } finally {
      setWorking(false);
    }
  };

  const forget = async () => {
    useConfigStore.getState().setVault(null);
    await useConfigStore.getState().flush();
    useNotesStore.setState({ bootError: null });
  };

  return (
    <main className="qm-onboarding" data-korvane-drag-region>
      <h1>{t("onboarding.title")}</h1>
      <p>{t("onboarding.subtitle")}</p>
      {bootError && (
        <section className="qm-onboarding__error" role="alert">
          <h2>{t("onboarding.rememberedFailedTitle")}</h2>
          <p>{t("onboarding.rememberedFailedDesc", { root: bootError.root, message: bootError.message })}</p>
          <button type="button" className="qm-btn qm-btn--ink" onClick={() => void bootstrap()}>
            {t("onboarding.retry")}
          </button>
          <button type="button" className="qm-btn" onClick={() => void forget()}>
            {t("onboarding.forget")}
          </button>
        </section>
      )}
      <form className="qm-onboarding__card" aria-label={t("onboarding.createTitle")} onSubmit={run(() => createVault(parent.trim(), name.trim()))}>
        <h2>{t("onboarding.createTitle")}</h2>
        <label>
          {t("onboarding.createParent")}
          <input name="parent" value={parent} onChange={(e) => setParent(e.target.value)} required />
        </label>
        <label>
          {t("onboarding.createName")}
          <input name="name" value={name} onChange={(e) => setName(e.target.value)} required />
        </label>
        <button type="submit" className="qm-btn qm-btn--ink" disabled={working}>
          {t("onboarding.createButton")}
        </button>
      </form>
      <form className="qm-onboarding__card" aria-label={t("onboarding.openTitle")} onSubmit={run(() => openVault(root.trim()))}>
        <h2>{t("onboarding.openTitle")}</h2>
        <label>
          {t("onboarding.openPath")}
          <input name="root" value={root} onChange={(e) => setRoot(e.target.value)} required />
        </label>
        <button type="submit" className="qm-btn" disabled={working}>
          {t("onboarding.openButton")}
        </button>
      </form>
    </main>
  );
}
