import { IconInfoCircle } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { commands } from "../../app/core/commands";
import { useI18n } from "../../app/i18n/useI18n";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { LicenceNotices } from "../../app/ui/licences/LicenceNotices";
import { builtWithList, versionLabel } from "./prefsRules";
import { buildDate } from "../../app/buildInfo";



export function AboutSection() {
  const { t, resolvedLang } = useI18n();
  const vault = useNotesStore((s) => s.vault);
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    commands
      .diagnosticsGather()
      .then((report) => live && setVersion(report.appVersion))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  const feedback = (kind: string) => useInterfaceStore.getState().setFeedbackOpen(true, kind);
  return (
    <div className="qm-prefs-section">
      <div className="qm-prefs-about">
        <span className="qm-prefs-about__tile">
          <IconInfoCircle size={20} />
        </span>
        <div>
          <div className="qm-prefs-about__name">
            {t("common.appName")} <span className="qm-font-badge">{t("settings.about.beta")}</span>
          </div>
          <div className="qm-prefs-row__desc">
            {version !== null && (
              <>
                {versionLabel(version, buildDate())}
                {t("settings.about.builtWith")}
                {builtWithList(resolvedLang)}
              </>
            )}
          </div>
        </div>
      </div>
      <p>{t("settings.about.tagline")}</p>
      <div className="qm-prefs-buttons">
        {vault && (
          <button type="button" className="qm-prefs-btn" onClick={() => void commands.entryReveal("").catch(() => undefined)}>
            {t("settings.about.showFolder")}
          </button>
        )}
        <button type="button" className="qm-prefs-btn" onClick={() => feedback("bug")}>
          {t("settings.about.reportBug")}
        </button>
        <button type="button" className="qm-prefs-btn" onClick={() => feedback("idea")}>
          {t("settings.about.suggest")}
        </button>
      </div>
      <LicenceNotices />
    </div>
  );
}
