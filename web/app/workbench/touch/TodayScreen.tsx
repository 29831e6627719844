import { IconCalendarEvent, IconCalendarPlus, IconCircle, IconCircleCheck, IconHistory } from "@tabler/icons-react";
import { useCallback, useEffect, useState } from "react";
import { errorText, isModified } from "../../core/appError";
import { commands } from "../../core/commands";
import type { z } from "../../core/zod";
import type { TaskItem } from "../../core/records";
import { translate } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { announcePathChange } from "../../actions/fsEvents";
import { openDailyNote } from "../../actions/daily";
import { openNote } from "../../actions/openNote";
import { saveActiveNote } from "../../actions/saving";
import { bucketTasks, localDateKey, onThisDay } from "../../model/dates";
import { useIndexStore } from "../../stores/indexStore";
import { addToast, useInterfaceStore } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { ScrollList } from "./lists";
import { EmptyState, IconButton, Row, SectionHeading, TopBar, iconProps } from "./primitives";
import { openSheet } from "../../stores/sheetStore";
import { openDialog } from "../../ui/dialogRegistry";

// Today: today's note, the open tasks by due date, and daily notes of this day in earlier years.

type Task = z.infer<typeof TaskItem>;

async function toggle(task: Task, reload: () => void): Promise<void> {
  const notes = useNotesStore.getState();
  if (notes.activeRel === task.rel && notes.isDirty && !(await saveActiveNote())) return;
  try {
    await commands.taskToggle(task.rel, task.lineNumber, !task.completed, task.rawLine);
    announcePathChange(task.rel);
    useIndexStore.getState().scheduleRefresh(300, [task.rel]);
  } catch (error) {
    addToast(
      isModified(error)
        ? { title: translate("mobile.today.taskChanged"), variant: "warning" }
        : { title: translate("mobile.today.taskFailed"), description: errorText(error, translate), variant: "danger" },
    );
  }
  reload();
}

export function TodayScreen() {
  const { t, plural } = useI18n();
  const [tasks, setTasks] = useState<Task[]>([]);
  const loadedAt = useIndexStore((s) => s.loadedAt);
  const notes = useIndexStore((s) => s.notes);
  const today = localDateKey();

  const load = useCallback(() => {
    commands.tasksScanVault().then(setTasks, (error: unknown) => console.error("Task scan failed:", error));
  }, []);
  useEffect(load, [load, loadedAt]);

  const buckets = bucketTasks(tasks, today);
  const sections = [
    ["mobile.today.overdue", buckets.overdue],
    ["mobile.today.dueToday", buckets.today],
    ["mobile.today.thisWeek", buckets.upcoming],
  ] as const;
  const nothingDue = sections.every(([, list]) => list.length === 0);
  const earlier = onThisDay(notes, today);
  const taskRow = (task: Task) => (
    <Row
      key={task.id}
      icon={
        <span
          role="checkbox"
          aria-checked={task.completed}
          aria-label={t(task.completed ? "mobile.today.markNotDone" : "mobile.today.markDone")}
          onClick={(e) => {
            e.stopPropagation();
            void toggle(task, load);
          }}
        >
          {task.completed ? <IconCircleCheck {...iconProps} /> : <IconCircle {...iconProps} />}
        </span>
      }
      title={task.text}
      subtitle={task.noteTitle}
      onTap={() => {
        useInterfaceStore.getState().setPendingJump({ rel: task.rel, line: task.lineNumber, needle: task.text, snippet: task.rawLine });
        void openNote(task.rel);
      }}
    />
  );

  return (
    <>
      <TopBar
        title={t("mobile.today.title")}
        large
        actions={
          <IconButton label={t("mobile.today.pickADay")} onTap={() => openSheet({ kind: "calendar" })}>
            <IconCalendarPlus {...iconProps} />
          </IconButton>
        }
      />
      <ScrollList>
        <Row icon={<IconCalendarEvent {...iconProps} />} title={t("mobile.today.todaysNote")} subtitle={t("mobile.today.todaysNoteSub")} chevron onTap={() => void openDailyNote()} />
        {nothingDue ? (
          <EmptyState title={t("mobile.today.nothingDue")} body={t("mobile.today.nothingDueBody")} />
        ) : (
          sections.map(([label, list]) =>
            list.length === 0 ? null : (
              <section key={label}>
                <SectionHeading>{t(label)}</SectionHeading>
                {list.map(taskRow)}
              </section>
            ),
          )
        )}
        {buckets.someday.length > 0 && (
          <Row title={t("mobile.today.noDate")} trailing={String(buckets.someday.length)} chevron onTap={() => openDialog("taskHub")} />
        )}
        {earlier.length > 0 && (
          <>
            <SectionHeading>{t("mobile.today.onThisDay")}</SectionHeading>
            {earlier.map((e) => (
              <Row
                key={e.rel}
                icon={<IconHistory {...iconProps} />}
                title={e.title}
                subtitle={plural("mobile.today.yearsAgo", Number(today.slice(0, 4)) - e.year)}
                onTap={() => void openNote(e.rel)}
              />
            ))}
          </>
        )}
      </ScrollList>
    </>
  );
}
