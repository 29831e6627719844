import { useEffect, useRef, useState } from "react";
import { formatDate } from "../i18n/translate";
import { useI18n } from "../i18n/useI18n";
import { openDailyNote } from "../notes/daily";
import { createNote } from "../notes/entries";
import { greetingFor } from "../stats/labels";
import { useConfigStore } from "../stores/configStore";
import "./home.css";

export const homeVisitsKey = "quillmere_home_visits";

/** Counts this display of Home; an unreadable store counts as the first visit. */
export function countHomeVisit(): number {
  try {
    const stored = Number.parseInt(localStorage.getItem(homeVisitsKey) ?? "0", 10);
    const next = (Number.isFinite(stored) ? stored : 0) + 1;
    localStorage.setItem(homeVisitsKey, String(next));
    return next;
  } catch {
    return 1;
  }
}

/** The page shown while no note is open: greeting, ways to start a note, and Home's cards. */
export function HomeView() {
  const { t } = useI18n();
  const [now, setNow] = useState(() => new Date());
  const [editing, setEditing] = useState(false);
  const visits = useRef<number | null>(null);
  if (visits.current === null) visits.current = countHomeVisit();
  const hintDismissed = useConfigStore((s) => s.config.ui.homeHintDismissed);
  const dismiss = () => useConfigStore.getState().setUi({ homeHintDismissed: true });

  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 30_000);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    if (!editing) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && !e.defaultPrevented && setEditing(false);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editing]);

  return (
    <section className="qm-home" data-home-grid>
      <header className="qm-home-head">
        <div>
          <p className="qm-home-date">{formatDate(now, { weekday: "long", day: "numeric", month: "long" })}</p>
          <h1 className="qm-home-greeting">{greetingFor(now.getHours())}</h1>
        </div>
        <div className="qm-home-actions">
          <button type="button" className="qm-home-btn" title={t("home.view.openTodayNote")} onClick={() => void openDailyNote()}>
            {t("home.view.todayNote")}
          </button>
          <button type="button" className="qm-home-btn qm-home-btn--primary" onClick={() => void createNote("")}>
            {t("home.view.newNote")}
          </button>
          <button
            type="button"
            className="qm-home-btn"
            aria-pressed={editing}
            title={editing ? t("home.view.doneEditing") : t("home.view.editHomeDesc")}
            onClick={() => setEditing(!editing)}
          >
            {editing ? t("home.view.done") : t("home.view.editHome")}
          </button>
        </div>
      </header>
      {visits.current <= 2 && !hintDismissed && !editing && (
        <div className="qm-home-tip">
          <span>{t("home.view.hintText")}</span>
          <button type="button" className="qm-home-link" onClick={() => (dismiss(), setEditing(true))}>
            {t("home.view.editHome")}
          </button>
          <button type="button" className="qm-home-link" onClick={dismiss}>
            {t("home.view.gotIt")}
          </button>
        </div>
      )}
      {editing ? (
        <div className="qm-home-empty">{t("home.view.dropWidgetPrompt")}</div>
      ) : (
        <div className="qm-home-empty">
          <p>{t("home.view.empty")}</p>
          <button type="button" className="qm-home-btn" onClick={() => setEditing(true)}>
            {t("home.view.addWidgets")}
          </button>
        </div>
      )}
    </section>
  );
}
