import { useEffect, useMemo } from "react";
import { openNote } from "../../app/actions/openNote";
import { useI18n } from "../../app/i18n/useI18n";
import type { TaskRecord } from "../../app/model/dates";
import { useToday } from "../home/widgets/useToday";
import { TaskRow } from "./TaskRow";
import { widgetGroups, type WidgetPlacement } from "./taskRules";
import { summaryFor, useTasksStore, useTasksSummaries } from "./tasksStore";
import { openDialog } from "../../app/ui/dialogRegistry";

const groupLabel = {
  overdue: "taskViews.overdue",
  today: "taskViews.today",
  upcoming: "taskViews.thisWeek",
  later: "taskViews.later",
  someday: "taskViews.noDate",
} as const;

/** Open tasks by when they are due, a few per group, with a way to all of them. */
export function TasksWidget({ placement, onNavigate }: { placement: WidgetPlacement; onNavigate?: () => void }) {
  const { t } = useI18n();
  const today = useToday();
  const summaries = useTasksSummaries();
  useEffect(() => {
    useTasksStore.getState().showDay(today);
  }, [today]);
  const dense = placement !== "home" && placement !== "floating";
  const summary = summaryFor(summaries, today);
  const { groups, hidden } = useMemo(() => (summary ? widgetGroups(summary, placement) : { groups: [], hidden: 0 }), [summary, placement]);
  if (summaries === null) return <p className="qm-widget-pad qm-widget-quiet">{t("taskViews.reading")}</p>;
  if (groups.length === 0) return <p className="qm-widget-pad qm-widget-quiet">{t("taskViews.empty")}</p>;
  const open = (task: TaskRecord) => {
    void openNote(task.rel);
    onNavigate?.();
  };
  const toggle = (task: TaskRecord) => void useTasksStore.getState().toggle(task);
  return (
    <div className={`qm-widget-pad qm-tasks-widget${dense ? " qm-tasks-widget--dense" : ""}`}>
      {groups.map((group) => (
        <div key={group.key} className="qm-tasks-group">
          <div className={`qm-tasks-group-head${group.key === "overdue" ? " is-danger" : ""}`}>
            <span>{t(groupLabel[group.key])}</span>
            <span>{group.count}</span>
          </div>
          {group.shown.map((task) => (
            <TaskRow key={task.id} task={task} today={today} onToggle={toggle} onOpen={open} dense={dense} />
          ))}
        </div>
      ))}
      <button
        type="button"
        className="qm-widget-link"
        onClick={() => {
          openDialog("taskHub");
          onNavigate?.();
        }}
      >
        {hidden > 0 ? t("taskViews.more", { count: hidden }) : t("taskViews.allTasks")}
      </button>
    </div>
  );
}

/** The tasks section's head: its badge and whether it has nothing open. */
export function useTasksWidgetState(): { badge: string | null; empty: boolean } {
  const summaries = useTasksSummaries();
  const { t } = useI18n();
  const loaded = summaries !== null;
  const open = summaries?.[0]?.open ?? 0;
  return { badge: loaded && open > 0 ? t("taskViews.openBadge", { count: open }) : null, empty: loaded && open === 0 };
}
