import { IconCalendarEvent, IconExternalLink, IconEye, IconEyeOff, IconFolder, IconLayersIntersect, IconList, IconRefresh, IconSearch, IconX } from "@tabler/icons-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { openNote } from "../../app/actions/openNote";
import { commands } from "../../app/core/commands";
import { useI18n } from "../../app/i18n/useI18n";
import type { TaskRecord } from "../../app/model/dates";
import { relativeDueLabel } from "../../app/model/labels";
import { useIndexStore } from "../../app/stores/indexStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useToday } from "../home/widgets/useToday";
import { Modal } from "../../app/ui/Modal";
import { TaskCheckbox } from "../tasks/TaskCheckbox";
import { TaskMetaTrigger } from "../tasks/TaskMetaEditor";
import { useTasks, useTasksStore } from "../tasks/tasksStore";
import { filterHubTasks, groupByNote, hubLabel, hubTagList, visibleRange, type HubMode } from "./hubRules";
import "./taskHub.css";

// Every task of the vault in one dialog: filtered by text, state and tag, grouped by note or
// flat, drawn a screenful at a time so that a vault of thousands of tasks scrolls smoothly.

const kHeadHeight = 42;
const kGroupGap = 8;
const kRowHeight = 34;
const kFlatRowHeight = 50;

type Item = { kind: "head"; rel: string; title: string; folder: string; done: number; total: number; task: TaskRecord } | { kind: "row"; task: TaskRecord; last?: boolean };

function close(): void {
  useInterfaceStore.getState().setTaskHubOpen(false);
}

function jump(rel: string): void {
  close();
  void openNote(rel);
}

export default function TaskHubModal() {
  const open = useInterfaceStore((s) => s.taskHubOpen);
  useEffect(() => {
    const onOpen = () => useInterfaceStore.getState().setTaskHubOpen(true);
    window.addEventListener("qm-open-task-hub", onOpen);
    return () => window.removeEventListener("qm-open-task-hub", onOpen);
  }, []);
  return open ? <OpenTaskHub /> : null;
}

function useHiddenTasks(on: boolean): TaskRecord[] {
  const loadedAt = useIndexStore((s) => s.loadedAt);
  const [hidden, setHidden] = useState<TaskRecord[]>([]);
  useEffect(() => {
    if (!on) {
      setHidden([]);
      return;
    }
    let live = true;
    commands
      .tasksScanVault(true)
      .catch(() => [] as TaskRecord[])
      .then((tasks) => live && setHidden(tasks));
    return () => {
      live = false;
    };
  }, [on, loadedAt]);
  return hidden;
}

function OpenTaskHub() {
  const { t } = useI18n();
  const today = useToday();
  const { tasks, loading, loaded } = useTasks({ done: true });
  const notes = useIndexStore((s) => s.notes);
  const [text, setText] = useState("");
  const [mode, setMode] = useState<HubMode>("pending");
  const [tag, setTag] = useState<string | null>(null);
  const [grouped, setGrouped] = useState(true);
  const [showHidden, setShowHidden] = useState(false);
  const hiddenTasks = useHiddenTasks(showHidden);
  const input = useRef<HTMLInputElement>(null);

  const hiddenNotes = useMemo(() => new Set(notes.filter((n) => n.tasksHidden && n.tasksTotal > 0).map((n) => n.rel)), [notes]);
  const all = useMemo(() => (showHidden ? [...tasks, ...hiddenTasks] : tasks), [tasks, hiddenTasks, showHidden]);
  const done = useMemo(() => all.filter((x) => x.completed).length, [all]);
  const pending = all.length - done;
  const tags = useMemo(() => hubTagList(all), [all]);
  const listed = useMemo(() => filterHubTasks(all, { mode, tag, text }), [all, mode, tag, text]);
  const items = useMemo<Item[]>(() => {
    if (!grouped) return listed.map((task) => ({ kind: "row", task }));
    return groupByNote(listed).flatMap((g): Item[] => [
      { kind: "head", rel: g.rel, title: g.title, folder: g.folder, done: g.tasks.filter((x) => x.completed).length, total: g.tasks.length, task: g.tasks[0] },
      ...g.tasks.map((task, i): Item => ({ kind: "row", task, last: i === g.tasks.length - 1 })),
    ]);
  }, [listed, grouped]);

  const counter = pending === 0 ? t("taskHub.allComplete") : t("taskHub.counts", { pending, done });
  const title = (
    <span className="qm-hub-title">
      {t("taskHub.title")}
      <span className="qm-hub-counter">{counter}</span>
      {(hiddenNotes.size > 0 || showHidden) && (
        <button
          type="button"
          className="qm-hub-chip"
          aria-pressed={showHidden}
          title={t("taskHub.showHidden", { count: hiddenNotes.size })}
          onClick={() => setShowHidden((s) => !s)}
        >
          {showHidden ? <IconEye size={13} /> : <IconEyeOff size={13} />}
          {t("taskHub.showHidden", { count: hiddenNotes.size })}
        </button>
      )}
      <button type="button" className="qm-hub-icon" title={t("taskHub.refreshTip")} aria-label={t("taskHub.refresh")} onClick={() => void useTasksStore.getState().refresh()}>
        <IconRefresh size={15} className={loading ? "qm-hub-spin" : undefined} />
      </button>
    </span>
  );

  let body: ReactNode;
  if (loading && !loaded) body = <p className="qm-hub-quiet">{t("taskHub.loading")}</p>;
  else if (listed.length === 0) {
    const key = text.trim() || tag ? "taskHub.noMatch" : mode === "pending" ? "taskHub.noPending" : "taskHub.none";
    body = <p className="qm-hub-empty">{t(key)}</p>;
  } else body = <HubList items={items} grouped={grouped} today={today} hiddenNotes={hiddenNotes} />;

  return (
    <Modal isOpen onClose={close} title={title} ariaLabel={t("taskHub.title")} maxWidth={780} bodyPadding={0} initialFocusRef={input}>
      <div className="qm-hub">
        <div className="qm-hub-toolbar">
          <label className="qm-hub-filter">
            <IconSearch size={14} />
            <input ref={input} value={text} placeholder={t("taskHub.filter")} aria-label={t("taskHub.filter")} onChange={(e) => setText(e.target.value)} />
            {text && (
              <button type="button" className="qm-hub-icon" aria-label={t("taskHub.clearFilter")} title={t("taskHub.clearFilter")} onClick={() => setText("")}>
                <IconX size={12} />
              </button>
            )}
          </label>
          <div className="qm-hub-switch" role="group">
            {(["pending", "all", "completed"] as const).map((m) => (
              <button key={m} type="button" aria-pressed={mode === m} onClick={() => setMode(m)}>
                {t(`taskHub.${m}`)}
              </button>
            ))}
          </div>
          <button type="button" className="qm-hub-chip" title={t(grouped ? "taskHub.toFlat" : "taskHub.toGrouped")} onClick={() => setGrouped((g) => !g)}>
            {grouped ? <IconLayersIntersect size={13} /> : <IconList size={13} />}
            {t(grouped ? "taskHub.grouped" : "taskHub.flat")}
          </button>
        </div>
        {tags.length > 0 && (
          <div className="qm-hub-tags">
            <span>{t("taskHub.tagsLabel")}</span>
            <button type="button" className="qm-hub-chip" aria-pressed={tag === null} onClick={() => setTag(null)}>
              {t("taskHub.allTags")}
            </button>
            {tags.map((x) => (
              <button key={x} type="button" className="qm-hub-chip" aria-pressed={tag === x} onClick={() => setTag(tag === x ? null : x)}>
                #{x}
              </button>
            ))}
          </div>
        )}
        {body}
      </div>
    </Modal>
  );
}

function HubList({ items, grouped, today, hiddenNotes }: { items: Item[]; grouped: boolean; today: string; hiddenNotes: ReadonlySet<string> }) {
  const ref = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight || 600 });
    measure();
    el.addEventListener("scroll", measure, { passive: true });
    return () => el.removeEventListener("scroll", measure);
  }, []);
  const tops = useMemo(() => {
    const out = [0];
    for (const item of items) out.push(out[out.length - 1] + (item.kind === "head" ? kHeadHeight : grouped ? kRowHeight : kFlatRowHeight));
    return out;
  }, [items, grouped]);
  const [first, last] = visibleRange(tops, view.top, view.height);
  return (
    <div ref={ref} className={`qm-hub-list${grouped ? " is-grouped" : " is-flat"}`} data-testid="task-hub-list">
      <div style={{ height: tops[tops.length - 1], position: "relative" }}>
        {items.slice(first, last).map((item, i) => {
          const at = first + i;
          // A group's head keeps a gap above it inside its own slot, so the slots stay exact.
          const gap = item.kind === "head" ? kGroupGap : 0;
          const style = { position: "absolute" as const, top: tops[at] + gap, left: 0, right: 0, height: tops[at + 1] - tops[at] - gap };
          return item.kind === "head" ? (
            <GroupHead key={`h:${item.rel}`} item={item} style={style} />
          ) : (
            <HubRow key={item.task.id} task={item.task} last={item.last ?? false} grouped={grouped} today={today} hidden={hiddenNotes.has(item.task.rel)} style={style} />
          );
        })}
      </div>
    </div>
  );
}

function GroupHead({ item, style }: { item: Extract<Item, { kind: "head" }>; style: CSSProperties }) {
  return (
    <button type="button" className="qm-hub-group-head" style={style} onClick={() => jump(item.rel)}>
      <IconFolder size={14} />
      <span className="qm-hub-group-title">{item.title}</span>
      {item.folder && <span className="qm-hub-group-folder">({item.folder})</span>}
      <span className="qm-hub-group-count">
        {item.done}/{item.total}
      </span>
      <IconExternalLink size={13} />
    </button>
  );
}

function HubRow(props: { task: TaskRecord; last: boolean; grouped: boolean; today: string; hidden: boolean; style: CSSProperties }) {
  const { task, grouped, today, hidden, style } = props;
  const { t } = useI18n();
  const label = hubLabel(task);
  return (
    <div className={`qm-hub-row${task.completed ? " is-done" : ""}${props.last ? " is-last" : ""}`} style={style} data-task-id={task.id}>
      <TaskCheckbox
        checked={task.completed}
        className="qm-hub-check"
        name={t(task.completed ? "taskHub.markIncomplete" : "taskHub.markComplete", { label })}
        onToggle={() => void useTasksStore.getState().toggle(task)}
      />
      <div className="qm-hub-row-main">
        <div className="qm-hub-row-line">
          <span className="qm-hub-label">{label}</span>
          {(task.tags ?? []).map((tag) => (
            <span key={tag} className="qm-hub-tag">
              #{tag}
            </span>
          ))}
          {hidden && (
            <span className="qm-hub-tag">
              <IconEyeOff size={11} /> {t("taskHub.hidden")}
            </span>
          )}
          {task.dueDate && (
            <span className="qm-hub-due">
              <IconCalendarEvent size={11} /> {relativeDueLabel(task.dueDate, today, task.dueTime)}
            </span>
          )}
        </div>
        {!grouped && (
          <button type="button" className="qm-hub-note-line" onClick={() => jump(task.rel)}>
            {task.noteTitle}
            {task.folderRel ? ` · ${task.folderRel}` : ""} · {t("taskHub.line", { line: task.lineNumber })}
          </button>
        )}
      </div>
      <TaskMetaTrigger task={task} />
      {grouped && (
        <button type="button" className="qm-hub-jump" title={t("taskHub.jumpTip", { title: task.noteTitle, line: task.lineNumber })} onClick={() => jump(task.rel)}>
          {t("taskHub.line", { line: task.lineNumber })} <IconExternalLink size={11} />
        </button>
      )}
    </div>
  );
}
