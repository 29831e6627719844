import { useI18n } from "../../app/i18n/useI18n";
import type { TaskRecord } from "../../app/model/dates";
import { relativeDueLabel } from "../../app/model/labels";
import { TaskCheckbox } from "./TaskCheckbox";
import { TaskMetaTrigger } from "./TaskMetaEditor";
import { taskDisplayText } from "./taskRules";

export interface TaskRowProps {
  task: TaskRecord;
  today: string;
  onToggle: (task: TaskRecord) => void;
  onOpen: (task: TaskRecord) => void;
  showNote?: boolean;
  dense?: boolean;
}

/** One task: its checkbox, its text with when it is due and where it lives, and its editor. */
export function TaskRow({ task, today, onToggle, onOpen, showNote = true, dense = false }: TaskRowProps) {
  const { t } = useI18n();
  const label = taskDisplayText(task.text);
  const due = task.dueDate ?? null;
  const overdue = !task.completed && due !== null && due < today;
  const dueClass = overdue ? " is-overdue" : due === today ? " is-today" : "";
  return (
    <div className={`qm-task-row${dense ? " qm-task-row--dense" : ""}`}>
      <TaskCheckbox
        checked={task.completed}
        className="qm-taskrow-checkbox"
        name={t(task.completed ? "taskViews.markNotDone" : "taskViews.markDone", { label })}
        onToggle={() => onToggle(task)}
      />
      <button type="button" className="qm-task-row__main" title={t("taskViews.openPath", { path: task.rel })} onClick={() => onOpen(task)}>
        <span className={`qm-task-row__text${task.completed ? " is-done" : ""}`}>{label}</span>
        {(showNote || due) && (
          <span className="qm-task-row__meta">
            {due && <span className={`qm-task-row__due${dueClass}`}>{relativeDueLabel(due, today, task.dueTime)}</span>}
            {showNote && <span className="qm-task-row__note">{task.noteTitle}</span>}
          </span>
        )}
      </button>
      <TaskMetaTrigger task={task} />
    </div>
  );
}
