import { IconChartBar } from "@tabler/icons-react";
import { useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { keyToDate, localDateKey, writingStreak } from "../../app/model/dates";
import { useI18n } from "../../app/i18n/useI18n";
import { useConfigStore } from "../../app/stores/configStore";
import { useIndexStore } from "../../app/stores/indexStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import { useWritingStatsStore } from "../../app/stores/writingStatsStore";
import { EmptyState } from "../../app/ui/EmptyState";
import { useNarrowLayout } from "../../app/ui/narrow";
import { tagQuery } from "../../app/model/touchRules";
import { Modal } from "../../app/ui/Modal";
import { dailyNoteOf, heatMap, recentBars, summarise, weekWords } from "./insightsRules";
import "./insights.css";

// The vault and the user's writing in figures: tiles, a year of activity, the busiest tags and
// notes, and the last two weeks of words. Titles and tags come from notes and are drawn as text.

type Mode = "edited" | "written";

export default function InsightsModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  if (!isOpen) return null;
  return <Insights onClose={onClose} />;
}

function Tile({ label, value, line }: { label: string; value: string; line?: string }) {
  return (
    <div className="qm-ins-tile" data-tile={label}>
      <div className="qm-ins-tile-label">{label}</div>
      <div className="qm-ins-tile-value">{value}</div>
      {line && <div className="qm-ins-tile-line">{line}</div>}
    </div>
  );
}

interface BarRow {
  key: string;
  label: string;
  value: number;
  shown: string;
  title?: string;
  run?: () => void;
}

function BarList({ title, rows, empty }: { title: string; rows: BarRow[]; empty: string }) {
  const top = Math.max(1, ...rows.map((r) => r.value));
  return (
    <section className="qm-ins-card">
      <h3>{title}</h3>
      {rows.length === 0 ? (
        <p className="qm-ins-quiet">{empty}</p>
      ) : (
        <ul className="qm-ins-bars">
          {rows.map((row) => (
            <li key={row.key}>
              <button type="button" className="qm-ins-bar-row" title={row.title} disabled={!row.run} onClick={row.run}>
                <span className="qm-ins-bar-label">{row.label}</span>
                <span className="qm-ins-bar-track">
                  <span className="qm-ins-bar-fill" style={{ width: `${(row.value / top) * 100}%` }} />
                </span>
                <span className="qm-ins-bar-value">{row.shown}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function Segmented({ mode, onChange, label, options }: { mode: Mode; onChange: (m: Mode) => void; label: string; options: { id: Mode; text: string; tip: string }[] }) {
  const onKey = (e: KeyboardEvent) => {
    if (!["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"].includes(e.key)) return;
    e.preventDefault();
    const next = options[(options.findIndex((o) => o.id === mode) + 1) % options.length].id;
    onChange(next);
    (e.currentTarget.querySelector(`[data-mode="${next}"]`) as HTMLElement | null)?.focus();
  };
  return (
    <div className="qm-ins-seg" role="radiogroup" aria-label={label} onKeyDown={onKey}>
      {options.map((o) => (
        <button
          key={o.id}
          type="button"
          role="radio"
          data-mode={o.id}
          aria-checked={mode === o.id}
          tabIndex={mode === o.id ? 0 : -1}
          title={o.tip}
          className={mode === o.id ? "is-active" : undefined}
          onClick={() => onChange(o.id)}
        >
          {o.text}
        </button>
      ))}
    </div>
  );
}

function Insights({ onClose }: { onClose: () => void }) {
  const { t, plural, formatNumber, formatDate } = useI18n();
  const notes = useIndexStore((s) => s.notes);
  const notesMap = useIndexStore((s) => s.notesMap);
  const resolver = useIndexStore((s) => s.resolver);
  const tags = useIndexStore((s) => s.tags);
  const days = useWritingStatsStore((s) => s.days);
  const dailyFolder = useConfigStore((s) => s.config.editor.dailyNoteFolder) ?? "Daily";
  const goal = useConfigStore((s) => s.config.behavior.dailyWordGoal) ?? 0;
  const [mode, setMode] = useState<Mode>("edited");
  const today = localDateKey();
  const narrow = useNarrowLayout();

  const summary = useMemo(() => summarise(notes, resolver, tags), [notes, resolver, tags]);
  const streak = useMemo(() => writingStreak(days, today), [days, today]);
  const map = useMemo(() => heatMap(mode === "edited" ? summary.editedByDay : days, today), [mode, summary, days, today]);
  const bars = useMemo(() => recentBars(days, today, goal), [days, today, goal]);

  const openNote = (rel: string) => {
    onClose();
    void useTabsStore.getState().openTab(rel);
  };
  const showTag = (tag: string) => {
    const ui = useInterfaceStore.getState();
    ui.setActiveTag(tag);
    ui.setSearchQuery(`tag:${tag}`);
    ui.triggerFocusSearch();
    // The touch shell searches on a screen of its own.
    if (narrow) {
      ui.setMobileSearchDraft(tagQuery(tag));
      ui.setMobileTab("search");
    }
    onClose();
  };

  let body: ReactNode;
  if (notes.length === 0) {
    body = <EmptyState icon={<IconChartBar size={22} />} message={t("insights.empty")} description={t("insights.emptyHint")} />;
  } else {
    const n = (value: number) => formatNumber(value);
    const thisWeek = weekWords(days, today);
    const todayWords = days[today] ?? 0;
    const longDate = (date: string) => formatDate(keyToDate(date), { weekday: "long", day: "numeric", month: "short", year: "numeric" });
    const sum14 = bars.reduce((s, b) => s + b.words, 0);
    body = (
      <div className="qm-ins">
        <div className="qm-ins-tiles">
          <Tile label={t("insights.tiles.notes")} value={n(summary.notes)} line={t("insights.tiles.words", { words: n(summary.words) })} />
          <Tile
            label={t("insights.tiles.links")}
            value={n(summary.links)}
            line={summary.orphans > 0 ? t("insights.tiles.unlinked", { count: n(summary.orphans) }) : t("insights.tiles.allConnected")}
          />
          <Tile label={t("insights.tiles.tags")} value={n(summary.tags)} />
          <Tile label={t("insights.tiles.openTasks")} value={n(summary.tasksOpen)} line={t("insights.tiles.done", { count: n(summary.tasksDone) })} />
          <Tile
            label={t("insights.tiles.streak")}
            value={plural("insights.tiles.days", streak.current, { count: n(streak.current) })}
            line={streak.longest > 0 ? plural("insights.tiles.longest", streak.longest, { count: n(streak.longest) }) : t("insights.tiles.startsNext")}
          />
          <Tile
            label={t("insights.tiles.thisWeek")}
            value={n(thisWeek)}
            line={goal > 0 ? t("insights.tiles.todayOfGoal", { today: n(todayWords), goal: n(goal) }) : t("insights.tiles.todayWords", { today: n(todayWords) })}
          />
        </div>

        <section className="qm-ins-card qm-ins-activity">
          <div className="qm-ins-activity-head">
            <h3>{t("insights.activity")}</h3>
            <Segmented
              mode={mode}
              onChange={setMode}
              label={t("insights.modeLabel")}
              options={[
                { id: "edited", text: t("insights.modeEdited"), tip: t("insights.modeEditedTip") },
                { id: "written", text: t("insights.modeWritten"), tip: t("insights.modeWrittenTip") },
              ]}
            />
          </div>
          <div
            className="qm-ins-heat"
            role="img"
            aria-label={t("insights.heatLabel", {
              total: n(map.total),
              unit: t(mode === "edited" ? "insights.unitEdited" : "insights.unitWritten"),
              max: n(map.max),
            })}
          >
            <div className="qm-ins-heat-days" aria-hidden>
              <span />
              {[0, 1, 2, 3, 4, 5, 6].map((row) => (
                <span key={row}>{row === 0 ? t("insights.mon") : row === 2 ? t("insights.wed") : row === 4 ? t("insights.fri") : ""}</span>
              ))}
            </div>
            {map.columns.map((column, week) => (
              <div key={week} className="qm-ins-heat-col">
                <span className="qm-ins-heat-month">{column.month ?? ""}</span>
                {column.cells.map((cell, day) => {
                  if (!cell) return <span key={day} className="qm-ins-cell is-future" />;
                  const daily = dailyNoteOf(cell.date, dailyFolder, (rel) => notesMap.has(rel));
                  const counted = plural(mode === "edited" ? "insights.cellNotes" : "insights.cellWords", cell.count, { count: n(cell.count) });
                  const tip = `${longDate(cell.date)}: ${counted}${daily ? t("insights.cellOpen") : ""}`;
                  return (
                    <button
                      key={day}
                      type="button"
                      tabIndex={-1}
                      data-date={cell.date}
                      data-level={cell.level}
                      className={`qm-ins-cell qm-ins-l${cell.level}${cell.today ? " is-today" : ""}${daily ? " has-note" : ""}`}
                      title={tip}
                      aria-disabled={daily ? undefined : true}
                      onClick={daily ? () => openNote(daily) : undefined}
                    />
                  );
                })}
              </div>
            ))}
          </div>
          <div className="qm-ins-legend">
            <span>{t("insights.less")}</span>
            {[0, 1, 2, 3, 4].map((level) => (
              <span key={level} className={`qm-ins-cell qm-ins-l${level}`} />
            ))}
            <span>{t("insights.more")}</span>
          </div>
        </section>

        <div className="qm-ins-cards">
          <BarList
            title={t("insights.topTags")}
            empty={t("insights.noTags")}
            rows={summary.topTags.map((tag) => ({
              key: tag.tag,
              label: `#${tag.tag}`,
              value: tag.count,
              shown: n(tag.count),
              title: t("insights.showTag", { tag: tag.tag }),
              run: () => showTag(tag.tag),
            }))}
          />
          <BarList
            title={t("insights.hubs")}
            empty={t("insights.noLinks")}
            rows={summary.hubs.map((hub) => ({
              key: hub.rel,
              label: hub.title || hub.rel,
              value: hub.degree,
              shown: plural("insights.links", hub.degree, { count: n(hub.degree) }),
              title: hub.rel,
              run: () => openNote(hub.rel),
            }))}
          />
          <BarList
            title={t("insights.longest")}
            empty={t("insights.nothingWritten")}
            rows={summary.longest.map((note) => ({
              key: note.rel,
              label: note.title || note.rel,
              value: note.words,
              shown: t("insights.words", { count: n(note.words) }),
              title: note.rel,
              run: () => openNote(note.rel),
            }))}
          />
          <section className="qm-ins-card">
            <h3>{t("insights.recent")}</h3>
            <div className="qm-ins-chart" role="img" aria-label={t("insights.recentLabel", { count: n(sum14) })}>
              {goal > 0 && <span className="qm-ins-goal" style={{ bottom: `${(goal / Math.max(1, goal, ...bars.map((b) => b.words))) * 100}%` }} />}
              {bars.map((bar) => (
                <span
                  key={bar.date}
                  className={`qm-ins-chart-bar${bar.date === today ? " is-today" : goal > 0 && bar.words >= goal ? " is-goal" : ""}`}
                  style={{ height: `${bar.height}%` }}
                  title={`${longDate(bar.date)}: ${plural("insights.cellWords", bar.words, { count: n(bar.words) })}`}
                />
              ))}
            </div>
            <p className="qm-ins-quiet">{goal > 0 ? t("insights.goalLine", { count: n(goal) }) : t("insights.noGoal")}</p>
          </section>
        </div>
      </div>
    );
  }

  return (
    <Modal isOpen onClose={onClose} title={t("insights.title")} maxWidth={900} bodyPadding={0}>
      <div className="qm-ins-scroll">{body}</div>
    </Modal>
  );
}
