import { IconCalendarEvent, IconChevronLeft, IconChevronRight, IconX } from "@tabler/icons-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { addDays, keyToDate, localDateKey, monthGrid, type TaskRecord } from "../../app/model/dates";
import { useIndexStore } from "../../app/stores/indexStore";
import { Button } from "../../app/ui/Button";
import { Modal } from "../../app/ui/Modal";
import { useNarrowLayout } from "../../app/ui/narrow";
import { popoverStack } from "../../app/ui/popovers";
import { TopLayer } from "../../app/ui/TopLayer";
import { kQuickTimes, nextMonday, normaliseTag, tagSuggestions, taskMetaPatch, type TaskMetaPatch } from "./taskRules";
import { useTasksStore } from "./tasksStore";
import "./tasks.css";

// Sets a task's due date, time and tags, and hands only what changed to whoever applies it: the
// task store by default, the editor for the task under its caret.

export type TaskMetaTask = Pick<TaskRecord, "id" | "dueDate" | "dueTime" | "tags">;
export type ApplyTaskMeta = (patch: TaskMetaPatch) => Promise<boolean>;

interface EditorProps {
  task: TaskMetaTask;
  apply?: ApplyTaskMeta;
  onClose: () => void;
}

function monthOf(key: string): { year: number; month: number } {
  const d = keyToDate(key);
  return { year: d.getFullYear(), month: d.getMonth() };
}

function TaskMetaForm({ task, apply, onClose }: EditorProps) {
  const { t, formatDate } = useI18n();
  const today = localDateKey();
  const [date, setDate] = useState<string | null>(task.dueDate ?? null);
  const [time, setTime] = useState(task.dueTime ?? "");
  const [tags, setTags] = useState<string[]>([...(task.tags ?? [])]);
  const [typed, setTyped] = useState("");
  const [tagError, setTagError] = useState(false);
  const [saving, setSaving] = useState(false);
  const [shown, setShown] = useState(() => monthOf(task.dueDate ?? today));
  const vaultTags = useIndexStore((s) => s.tags);

  const choose = (key: string | null) => {
    setDate(key);
    if (key) setShown(monthOf(key));
  };
  const addTyped = (): string[] | null => {
    const tag = normaliseTag(typed);
    if (tag === null) {
      setTagError(true);
      return null;
    }
    setTagError(false);
    setTyped("");
    if (!tag || tags.some((x) => x.toLowerCase() === tag)) return tags;
    const next = [...tags, tag];
    setTags(next);
    return next;
  };
  const onTagKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" && e.key !== ",") return;
    e.preventDefault();
    addTyped();
  };
  const save = async () => {
    const finalTags = addTyped();
    if (!finalTags) return;
    const patch = taskMetaPatch(task, { date, time, tags: finalTags });
    if (Object.keys(patch).length === 0) return onClose();
    setSaving(true);
    const done = await (apply ?? ((p: TaskMetaPatch) => useTasksStore.getState().setMeta(task as TaskRecord, p)))(patch);
    setSaving(false);
    if (done) onClose();
  };

  const quick: [string, string | null][] = [
    ["taskMeta.today", today],
    ["taskMeta.tomorrow", addDays(today, 1)],
    ["taskMeta.nextWeek", nextMonday(today)],
    ["taskMeta.noDate", null],
  ];
  const cells = monthGrid(shown.year, shown.month, today);
  const weekdays = cells.slice(0, 7).map((c) => formatDate(c.date, { weekday: "narrow" }));
  const step = (n: number) => setShown(({ year, month }) => monthOf(localDateKey(new Date(year, month + n, 1, 12))));
  const suggestions = useMemo(() => tagSuggestions(vaultTags.map((x) => x.tag), tags, typed), [vaultTags, tags, typed]);

  return (
    <div className="qm-taskmeta">
      <div className="qm-taskmeta-row" role="group" aria-label={t("taskMeta.quickDates")}>
        {quick.map(([key, value]) => (
          <button key={key} type="button" className="qm-taskmeta-chip" aria-pressed={date === value} onClick={() => choose(value)}>
            {t(key)}
          </button>
        ))}
      </div>
      <div className="qm-taskmeta-month">
        <button type="button" className="qm-taskmeta-nav" aria-label={t("taskMeta.previousMonth")} title={t("taskMeta.previousMonth")} onClick={() => step(-1)}>
          <IconChevronLeft size={14} />
        </button>
        <span aria-live="polite">{formatDate(new Date(shown.year, shown.month, 1, 12), { month: "long", year: "numeric" })}</span>
        <button type="button" className="qm-taskmeta-nav" aria-label={t("taskMeta.nextMonth")} title={t("taskMeta.nextMonth")} onClick={() => step(1)}>
          <IconChevronRight size={14} />
        </button>
      </div>
      <div className="qm-taskmeta-grid" role="group" aria-label={t("taskMeta.pickDate")}>
        {weekdays.map((w, i) => (
          <span key={`w${i}`} className="qm-taskmeta-weekday" aria-hidden="true">
            {w}
          </span>
        ))}
        {cells.map((cell) => (
          <button
            key={cell.dateStr}
            type="button"
            className="qm-taskmeta-day"
            data-other={cell.isCurrentMonth ? undefined : ""}
            data-today={cell.isToday ? "" : undefined}
            aria-pressed={cell.dateStr === date}
            aria-label={formatDate(cell.date, { weekday: "long", day: "numeric", month: "long", year: "numeric" })}
            onClick={() => choose(cell.dateStr)}
          >
            {cell.dayNumber}
          </button>
        ))}
      </div>
      <label className="qm-taskmeta-label">
        {t("taskMeta.time")}
        <span className="qm-taskmeta-time">
          <input type="time" value={time} disabled={!date} onChange={(e) => setTime(e.target.value)} />
          {time && (
            <button type="button" className="qm-taskmeta-nav" aria-label={t("taskMeta.clearTime")} title={t("taskMeta.clearTime")} onClick={() => setTime("")}>
              <IconX size={12} />
            </button>
          )}
        </span>
      </label>
      <div className="qm-taskmeta-row" role="group" aria-label={t("taskMeta.quickTimes")}>
        {kQuickTimes.map((q) => (
          <button key={q} type="button" className="qm-taskmeta-chip" disabled={!date} aria-pressed={time === q} onClick={() => setTime(q)}>
            {q}
          </button>
        ))}
      </div>
      <div className="qm-taskmeta-label">{t("taskMeta.tags")}</div>
      <div className="qm-taskmeta-row">
        {tags.map((tag) => (
          <span key={tag} className="qm-taskmeta-tag">
            #{tag}
            <button type="button" aria-label={t("taskMeta.removeTag", { tag })} title={t("taskMeta.removeTag", { tag })} onClick={() => setTags(tags.filter((x) => x !== tag))}>
              <IconX size={10} />
            </button>
          </span>
        ))}
      </div>
      <input
        className="qm-taskmeta-input"
        value={typed}
        placeholder={t("taskMeta.tagPlaceholder")}
        aria-label={t("taskMeta.addTag")}
        onChange={(e) => {
          setTyped(e.target.value);
          setTagError(false);
        }}
        onKeyDown={onTagKey}
      />
      {tagError && (
        <div className="qm-taskmeta-error" role="alert">
          {t("taskMeta.tagError")}
        </div>
      )}
      {suggestions.length > 0 && (
        <div className="qm-taskmeta-row" role="group" aria-label={t("taskMeta.existingTags")}>
          {suggestions.map((tag) => (
            <button key={tag} type="button" className="qm-taskmeta-chip" onClick={() => setTags([...tags, tag])}>
              #{tag}
            </button>
          ))}
        </div>
      )}
      <div className="qm-taskmeta-footer">
        <span className="qm-taskmeta-hint">
          <IconCalendarEvent size={12} /> {t("taskMeta.hint")}
        </span>
        <Button variant="ghost" size="sm" disabled={saving} onClick={onClose}>
          {t("taskMeta.cancel")}
        </Button>
        <Button variant="primary" size="sm" disabled={saving} onClick={() => void save()}>
          {t("taskMeta.save")}
        </Button>
      </div>
    </div>
  );
}

const kWidth = 304;

/** The editor as a popover at the end of its anchor, or as a bottom sheet in the narrow layout. */
export function TaskMetaSurface(props: EditorProps & { anchor: HTMLElement | null }) {
  const { t } = useI18n();
  const narrow = useNarrowLayout();
  if (narrow) {
    return (
      <Modal isOpen onClose={props.onClose} title={t("taskMeta.sheetTitle")}>
        <TaskMetaForm task={props.task} apply={props.apply} onClose={props.onClose} />
      </Modal>
    );
  }
  return (
    <TaskMetaPopover anchor={props.anchor} onClose={props.onClose}>
      <TaskMetaForm task={props.task} apply={props.apply} onClose={props.onClose} />
    </TaskMetaPopover>
  );
}

function TaskMetaPopover({ anchor, onClose, children }: { anchor: HTMLElement | null; onClose: () => void; children: ReactNode }) {
  const { t } = useI18n();
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const box = anchor?.getBoundingClientRect();
    const height = ref.current?.offsetHeight ?? 0;
    if (!box) return setPlace({ left: 8, top: 8 });
    const left = Math.max(8, Math.min(box.right - kWidth, window.innerWidth - kWidth - 8));
    const below = box.bottom + 4;
    const top = below + height > window.innerHeight - 8 ? Math.max(8, box.top - 4 - height) : below;
    setPlace({ left, top });
  }, [anchor]);
  useEffect(() => {
    const off = popoverStack.register("task-meta-popover", onClose);
    const outside = (e: Event) => {
      const target = e.target as Node;
      if (!ref.current?.contains(target) && !anchor?.contains(target)) onClose();
    };
    window.addEventListener("pointerdown", outside, true);
    window.addEventListener("scroll", outside, true);
    window.addEventListener("resize", onClose);
    return () => {
      off();
      window.removeEventListener("pointerdown", outside, true);
      window.removeEventListener("scroll", outside, true);
      window.removeEventListener("resize", onClose);
    };
  }, [anchor, onClose]);
  return (
    <TopLayer>
      <div
        ref={ref}
        className="qm-taskmeta-popover"
        role="dialog"
        aria-label={t("taskMeta.sheetTitle")}
        style={{ position: "fixed", width: kWidth, ...(place ?? { left: 0, top: 0, visibility: "hidden" }) }}
      >
        {children}
      </div>
    </TopLayer>
  );
}

/** The button at the end of a task row that opens and closes the editor for its task. */
export function TaskMetaTrigger({ task, apply }: { task: TaskMetaTask; apply?: ApplyTaskMeta }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button
        ref={ref}
        type="button"
        className="qm-taskmeta-trigger"
        aria-label={t("taskMeta.trigger")}
        title={t("taskMeta.trigger")}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <IconCalendarEvent size={14} />
      </button>
      {open && <TaskMetaSurface anchor={ref.current} task={task} apply={apply} onClose={() => setOpen(false)} />}
    </>
  );
}
