import { useMemo } from "react";
import { errorText } from "../../app/core/appError";
import { formatDate, translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { isGlobalShortcutUsable, isTrayActive } from "../../app/stores/platformInfo";
import { useConfigStore } from "../../app/stores/configStore";
import { useIndexStore } from "../../app/stores/indexStore";
import { addToast } from "../../app/stores/interfaceStore";
import { chooseFolder } from "../../app/ui/folderChooser";
import { Heading, Row, Slider, Switch } from "../../app/ui/controls";
import { intervalWithFolder } from "./prefsRules";

const startupViews = ["dashboard", "today_note", "new_note", "specific_note", "last_session"] as const;

async function chooseBackupFolder(): Promise<void> {
  try {
    const dir = await chooseFolder(translate("settings.general.chooseBackupFolder"));
    if (!dir) return;
    const days = useConfigStore.getState().config.behavior.autoBackupDays;
    useConfigStore.getState().setBehavior({ autoBackupDir: dir, autoBackupDays: intervalWithFolder(days) });
  } catch (error) {
    addToast({ title: translate("settings.general.chooseFailed"), description: errorText(error, translate), variant: "danger" });
  }
}

export function GeneralSection() {
  const { t } = useI18n();
  const ui = useConfigStore((s) => s.config.ui);
  const behavior = useConfigStore((s) => s.config.behavior);
  const notes = useIndexStore((s) => s.notes);
  const store = useConfigStore.getState;
  const sorted = useMemo(() => [...notes].sort((a, b) => a.title.localeCompare(b.title)), [notes]);
  const shortcutUsable = isGlobalShortcutUsable();
  if (!behavior) return null;
  return (
    <div className="qm-prefs-section">
      <Row title={t("settings.general.language")} desc={t("settings.general.languageDesc")}>
        <select data-testid="settings-language-select" aria-label={t("settings.general.language")} value={ui.language} onChange={(e) => store().setUi({ language: e.target.value as typeof ui.language })}>
          <option value="system">{t("languages.system")}</option>
          <option value="id">{t("languages.id")}</option>
          <option value="en">{t("languages.en")}</option>
        </select>
      </Row>
      <Row title={t("settings.general.power")} desc={t("settings.general.powerDesc")}>
        <Switch label={t("settings.general.power")} checked={ui.powerUserMode} onChange={(powerUserMode) => store().setUi({ powerUserMode })} />
      </Row>
      <Row title={t("settings.general.updates")} desc={t("settings.general.updatesDesc")}>
        <Switch label={t("settings.general.updates")} checked={behavior.checkUpdates !== false} onChange={(checkUpdates) => store().setBehavior({ checkUpdates })} />
      </Row>
      <Heading title={t("settings.general.startupGroup")} desc={t("settings.general.startupGroupDesc")} />
      <Row title={t("settings.general.startup")} desc={t("settings.general.startupDesc")}>
        <select aria-label={t("settings.general.startup")} value={behavior.startupView} onChange={(e) => store().setBehavior({ startupView: e.target.value as (typeof startupViews)[number] })}>
          {startupViews.map((v) => (
            <option key={v} value={v}>
              {t(`settings.general.startupViews.${v}`)}
            </option>
          ))}
        </select>
      </Row>
      {behavior.startupView === "specific_note" && (
        <Row title={t("settings.general.specificNote")} desc={t("settings.general.specificNoteDesc")}>
          <select style={{ maxWidth: 220 }} aria-label={t("settings.general.specificNote")} value={behavior.startupSpecificNote ?? ""} onChange={(e) => store().setBehavior({ startupSpecificNote: e.target.value || null })}>
            <option value="">{t("settings.general.selectNote")}</option>
            {sorted.map((n) => (
              <option key={n.rel} value={n.rel}>
                {n.title}
              </option>
            ))}
          </select>
        </Row>
      )}
      <Row title={t("settings.general.newTab")} desc={t("settings.general.newTabDesc")}>
        <select aria-label={t("settings.general.newTab")} value={behavior.newTabAction} onChange={(e) => store().setBehavior({ newTabAction: e.target.value as "dashboard" | "new_note" })}>
          <option value="dashboard">{t("settings.general.newTabHome")}</option>
          <option value="new_note">{t("settings.general.newTabNote")}</option>
        </select>
      </Row>
      {isTrayActive() && (
        <Row title={t("settings.general.tray")} desc={t("settings.general.trayDesc")}>
          <Switch label={t("settings.general.trayLabel")} checked={behavior.closeToTray} onChange={(closeToTray) => store().setBehavior({ closeToTray })} />
        </Row>
      )}
      <Row title={t("settings.general.capture")} desc={shortcutUsable ? t("settings.general.captureDesc") : t("settings.general.captureUnavailable")}>
        <span className="qm-prefs-capture" style={shortcutUsable ? undefined : { opacity: 0.5 }}>
          {behavior.quickCaptureShortcut.split("+").map((k) => (
            <kbd key={k}>{k}</kbd>
          ))}
          <Switch label={t("settings.general.enabled")} disabled={!shortcutUsable} checked={shortcutUsable && behavior.quickCaptureEnabled} onChange={(quickCaptureEnabled) => store().setBehavior({ quickCaptureEnabled })} />
        </span>
      </Row>
      <Heading title={t("settings.general.writing")} desc={t("settings.general.writingDesc")} />
      <Slider
        label={t("settings.general.wordGoal")}
        min={0}
        max={3000}
        step={50}
        value={behavior.dailyWordGoal}
        shown={behavior.dailyWordGoal === 0 ? t("settings.general.off") : t("settings.general.words", { count: behavior.dailyWordGoal })}
        onChange={(dailyWordGoal) => store().setBehavior({ dailyWordGoal })}
      />
      <Slider label={t("settings.general.focusSession")} min={5} max={90} step={5} value={behavior.focusMinutes} shown={t("settings.general.minutes", { count: behavior.focusMinutes })} onChange={(focusMinutes) => store().setBehavior({ focusMinutes })} />
      <Slider label={t("settings.general.breakLength")} min={1} max={30} step={1} value={behavior.breakMinutes} shown={t("settings.general.minutes", { count: behavior.breakMinutes })} onChange={(breakMinutes) => store().setBehavior({ breakMinutes })} />
      <Heading title={t("settings.general.backups")} desc={t("settings.general.backupsDesc")} />
      <div className="qm-prefs-backup">
        <code title={behavior.autoBackupDir ?? undefined}>{behavior.autoBackupDir || t("settings.general.noFolder")}</code>
        <button type="button" className="qm-prefs-btn" onClick={() => void chooseBackupFolder()}>
          {t("settings.general.choose")}
        </button>
        {behavior.autoBackupDir && (
          <button type="button" className="qm-prefs-btn" onClick={() => store().setBehavior({ autoBackupDir: null, autoBackupDays: 0 })}>
            {t("settings.general.clear")}
          </button>
        )}
      </div>
      <Row title={t("settings.general.backUp")}>
        <select data-testid="auto-backup-interval" aria-label={t("settings.general.backUp")} disabled={!behavior.autoBackupDir} value={behavior.autoBackupDir ? behavior.autoBackupDays : 0} onChange={(e) => store().setBehavior({ autoBackupDays: Number(e.target.value) })}>
          <option value={0}>{t("settings.general.intervals.never")}</option>
          <option value={1}>{t("settings.general.intervals.daily")}</option>
          <option value={7}>{t("settings.general.intervals.weekly")}</option>
          <option value={30}>{t("settings.general.intervals.monthly")}</option>
        </select>
      </Row>
      {behavior.lastAutoBackup && (
        <p className="qm-prefs-row__desc">{t("settings.general.lastBackup", { time: formatDate(behavior.lastAutoBackup, { dateStyle: "medium", timeStyle: "short" }) })}</p>
      )}
    </div>
  );
}
