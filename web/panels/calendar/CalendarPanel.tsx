import { IconCalendar, IconChevronLeft, IconChevronRight } from "@tabler/icons-react";
import { useMemo, useState } from "react";
import { openDailyNote } from "../../app/actions/daily";
import { useI18n } from "../../app/i18n/useI18n";
import { dailyNoteDates, keyToDate, localDateKey, monthGrid } from "../../app/model/dates";
import { useConfigStore } from "../../app/stores/configStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { dayLabel, isOpenNoteDay, MONTH_NAMES, stepMonth, WEEKDAY_HEADS, type ShownMonth } from "./calendarRules";
import "./calendar.css";

/** A month, weeks from Monday, whose days open (or create) their daily notes. */
export function CalendarPanel({ showTodayNote }: { showTodayNote: boolean }) {
  const { t } = useI18n();
  // Today is the day the panel was mounted; it is not read again while the panel stays.
  const [today] = useState(() => localDateKey());
  const thisMonth = (): ShownMonth => ({ year: keyToDate(today).getFullYear(), month: keyToDate(today).getMonth() });
  const [shown, setShown] = useState<ShownMonth>(thisMonth);
  const tree = useNotesStore((s) => s.tree);
  const activeRel = useNotesStore((s) => s.activeRel);
  const folder = useConfigStore((s) => s.config.editor.dailyNoteFolder || "Daily");
  const marked = useMemo(() => dailyNoteDates(tree, folder), [tree, folder]);
  const cells = useMemo(() => monthGrid(shown.year, shown.month, today), [shown, today]);
  const header = (action: () => void) => (e: React.MouseEvent) => {
    e.stopPropagation();
    action();
  };

  return (
    <div className="qm-widget-pad qm-calendar">
      <div className="qm-calendar__head">
        <span className="qm-calendar__title">
          {MONTH_NAMES[shown.month]} {shown.year}
        </span>
        <button type="button" className="qm-calendar__today" title={t("calendarPanel.backToMonth")} onClick={header(() => setShown(thisMonth()))}>
          {t("calendarPanel.today")}
        </button>
        <button type="button" className="qm-icon-btn" aria-label={t("calendarPanel.previousMonth")} title={t("calendarPanel.previousMonth")} onClick={header(() => setShown((m) => stepMonth(m, -1)))}>
          <IconChevronLeft size={14} />
        </button>
        <button type="button" className="qm-icon-btn" aria-label={t("calendarPanel.nextMonth")} title={t("calendarPanel.nextMonth")} onClick={header(() => setShown((m) => stepMonth(m, 1)))}>
          <IconChevronRight size={14} />
        </button>
      </div>
      <div className="qm-calendar__grid">
        {WEEKDAY_HEADS.map((head) => (
          <span key={head} className="qm-calendar__weekday" aria-hidden>
            {head}
          </span>
        ))}
        {cells.map((cell) => {
          const hasNote = marked.has(cell.dateStr);
          const open = isOpenNoteDay(activeRel, cell.dateStr);
          const label = dayLabel(cell.dateStr, hasNote);
          const classes = ["qm-calendar__day", cell.isCurrentMonth ? "" : "is-other", cell.isToday && !open ? "is-today" : "", open ? "is-open" : "", hasNote ? "has-note" : ""];
          return (
            <button
              key={cell.dateStr}
              type="button"
              className={classes.filter(Boolean).join(" ")}
              data-date={cell.dateStr}
              title={label}
              aria-label={label}
              aria-current={cell.isToday ? "date" : undefined}
              onClick={() => void openDailyNote(cell.dateStr)}
            >
              {cell.dayNumber}
            </button>
          );
        })}
      </div>
      {showTodayNote && (
        <button type="button" className="qm-calendar__note" onClick={() => void openDailyNote(today)}>
          <IconCalendar size={14} /> {t("calendarPanel.todayNote")}
        </button>
      )}
    </div>
  );
}
