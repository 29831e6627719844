import { IconChevronLeft, IconChevronRight } from "@tabler/icons-react";
import { useMemo, useState } from "react";
import { formatDate } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { openDailyNote } from "../../actions/daily";
import { dailyNoteDates, keyToDate, monthGrid } from "../../model/dates";
import { useConfigStore } from "../../stores/configStore";
import { useNotesStore } from "../../stores/notesStore";
import { useToday } from "./useToday";

/** A month whose days open their daily notes; days that have one are marked. */
export function CalendarWidget({ placement }: { placement: string }) {
  const { t } = useI18n();
  const today = useToday();
  const [month, setMonth] = useState(() => ({ year: keyToDate(today).getFullYear(), month: keyToDate(today).getMonth() }));
  const tree = useNotesStore((s) => s.tree);
  const folder = useConfigStore((s) => s.config.editor.dailyNoteFolder);
  const marked = useMemo(() => dailyNoteDates(tree, folder), [tree, folder]);
  const cells = monthGrid(month.year, month.month, today);
  const step = (n: number) =>
    setMonth(({ year, month: m }) => ({ year: m + n < 0 ? year - 1 : m + n > 11 ? year + 1 : year, month: (m + n + 12) % 12 }));
  const weekdays = cells.slice(0, 7).map((c) => formatDate(keyToDate(c.dateStr), { weekday: "narrow" }));

  return (
    <div className="qm-widget-pad qm-calendar">
      <div className="qm-calendar__head">
        <button type="button" className="qm-icon-btn" aria-label={t("home.widgets.prevMonth")} title={t("home.widgets.prevMonth")} onClick={() => step(-1)}>
          <IconChevronLeft size={14} />
        </button>
        <span className="qm-calendar__title">{formatDate(new Date(month.year, month.month, 1, 12), { month: "long", year: "numeric" })}</span>
        <button type="button" className="qm-icon-btn" aria-label={t("home.widgets.nextMonth")} title={t("home.widgets.nextMonth")} onClick={() => step(1)}>
          <IconChevronRight size={14} />
        </button>
      </div>
      <div className="qm-calendar__grid" role="grid">
        {weekdays.map((d, i) => (
          <span key={`w${i}`} className="qm-calendar__weekday">{d}</span>
        ))}
        {cells.map((c) => (
          <button
            key={c.dateStr}
            type="button"
            className={`qm-calendar__day${c.isCurrentMonth ? "" : " is-other"}${c.isToday ? " is-today" : ""}${marked.has(c.dateStr) ? " has-note" : ""}`}
            aria-label={formatDate(keyToDate(c.dateStr), { weekday: "long", day: "numeric", month: "long" })}
            onClick={() => void openDailyNote(c.dateStr)}
          >
            {c.dayNumber}
          </button>
        ))}
      </div>
      {placement !== "home" && (
        <button type="button" className="qm-home-link" onClick={() => void openDailyNote()}>
          {t("home.widgets.todayNote")}
        </button>
      )}
    </div>
  );
}
