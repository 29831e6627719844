import { useMemo } from "react";
import { errorText } from "../../core/appError";
import { commands } from "../../core/commands";
import { translate } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { relativeDueLabel } from "../../model/labels";
import { bucketTasks, stripDueTokens, type TaskRecord } from "../../model/dates";
import { useIndexStore } from "../../stores/indexStore";
import { addToast } from "../../stores/interfaceStore";
import { useTabsStore } from "../../stores/tabsStore";
import { useHomeTasks, useTaskScan } from "../../stores/tasksData";
import { useToday } from "./useToday";

async function toggle(task: TaskRecord): Promise<void> {
  try {
    await commands.taskToggle(task.rel, task.lineNumber, !task.completed, task.rawLine ?? null);
  } catch (error) {
    addToast({ title: translate("home.widgets.toggleFailed"), description: errorText(error, translate), variant: "danger" });
  }
  useIndexStore.getState().scheduleRefresh(200, [task.rel]);
  await useHomeTasks.getState().refresh();
}

/** Open tasks by when they are due: overdue, today, the coming week, later and someday. */
export function TasksWidget() {
  const { t } = useI18n();
  const today = useToday();
  const tasks = useHomeTasks((s) => s.tasks);
  useTaskScan();
  const buckets = useMemo(() => bucketTasks(tasks, today), [tasks, today]);
  const groups: [string, TaskRecord[]][] = [
    ["home.widgets.overdue", buckets.overdue],
    ["home.widgets.today", buckets.today],
    ["home.widgets.upcoming", buckets.upcoming],
    ["home.widgets.later", buckets.later],
    ["home.widgets.someday", buckets.someday],
  ];
  if (groups.every(([, list]) => list.length === 0)) return <p className="qm-widget-pad qm-widget-quiet">{t("home.widgets.tasksEmpty")}</p>;
  return (
    <div className="qm-widget-pad qm-tasks">
      {groups
        .filter(([, list]) => list.length > 0)
        .map(([key, list]) => (
          <div key={key} className="qm-tasks-group">
            <div className="qm-tasks-group-head">{t(key)}</div>
            {list.slice(0, 20).map((task) => (
              <label key={task.id} className="qm-task-row">
                <input type="checkbox" checked={task.completed} onChange={() => void toggle(task)} />
                <span className="qm-task-row__text">{stripDueTokens(task.text)}</span>
                <button type="button" className="qm-task-row__note" onClick={() => void useTabsStore.getState().openTab(task.rel)}>
                  {task.noteTitle}
                </button>
                {task.dueDate && <span className="qm-task-row__due">{relativeDueLabel(task.dueDate, today, task.dueTime)}</span>}
              </label>
            ))}
          </div>
        ))}
    </div>
  );
}

/** Whether the widget has nothing open to show. */
export function useTasksEmpty(): boolean {
  useTaskScan();
  const tasks = useHomeTasks((s) => s.tasks);
  const loaded = useHomeTasks((s) => s.loaded);
  return loaded && !tasks.some((task) => !task.completed);
}
