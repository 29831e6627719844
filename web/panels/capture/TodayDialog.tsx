import { IconCalendar, IconPlus, IconX } from "@tabler/icons-react";
import { useEffect, type ReactNode } from "react";
import { openDailyNote } from "../../app/actions/daily";
import { createNote } from "../../app/actions/entries";
import { useTasksWidgetState } from "../tasks";
import { sectionTitle } from "../../app/i18n/sectionTitle";
import { formatDate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { greetingFor } from "../../app/model/labels";
import { SECTION_REGISTRY } from "../../app/model/sections";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { Button, IconButton } from "../../app/ui/Button";
import { Modal } from "../../app/ui/Modal";
import { useLookBackEmpty } from "../lookback/useLookBackEmpty";
import { panelFor } from "../../app/ui/panelRegistry";
import { CaptureWidget } from "./CaptureWidget";

const close = () => useInterfaceStore.getState().setTodayOpen(false);

export function TodayDialog() {
  const open = useInterfaceStore((s) => s.todayOpen);
  if (!open) return null;
  return <OpenTodayDialog />;
}

function TodaySection({ id, empty, emptyText }: { id: string; empty: boolean; emptyText: string }) {
  const { resolvedLang } = useI18n();
  const section = SECTION_REGISTRY[id];
  const title = section ? sectionTitle({ id, title: section.title }, resolvedLang) : id;
  if (empty) {
    return (
      <p className="qm-today-empty">
        <strong>{title}</strong> {emptyText}
      </p>
    );
  }
  const body: ReactNode = panelFor(id)?.body("floating") ?? null;
  return (
    <section className="qm-today-dialog-section" aria-label={title}>
      <h3 className="qm-today-dialog-section-title">{title}</h3>
      {body}
    </section>
  );
}

function OpenTodayDialog() {
  const { t } = useI18n();
  const now = new Date();
  const tasksEmpty = useTasksWidgetState().empty;
  const lookBackEmpty = useLookBackEmpty();

  // Opening a note or the task hub from a section leaves the day view.
  useEffect(() => {
    const stopNotes = useNotesStore.subscribe((s, before) => s.activeRel !== before.activeRel && s.activeRel !== null && close());
    const stopHub = useInterfaceStore.subscribe((s, before) => s.taskHubOpen && !before.taskHubOpen && close());
    return () => {
      stopNotes();
      stopHub();
    };
  }, []);

  return (
    <Modal isOpen onClose={close} ariaLabel={t("todayView.label")} maxWidth={720} bodyPadding={0} showCloseButton={false} className="qm-today-dialog">
      <header className="qm-home-header">
        <div>
          <p className="qm-home-date">{formatDate(now, { weekday: "long", day: "numeric", month: "long" })}</p>
          <h2 className="qm-home-greeting">{greetingFor(now.getHours())}</h2>
        </div>
        <div className="qm-home-actions">
          <Button size="sm" icon={<IconCalendar size={14} />} onClick={() => (close(), void openDailyNote())}>
            {t("todayView.todayNote")}
          </Button>
          <Button size="sm" variant="primary" icon={<IconPlus size={14} />} onClick={() => (close(), void createNote(""))}>
            {t("todayView.newNote")}
          </Button>
          <IconButton title={t("todayView.close")} onClick={close}>
            <IconX size={15} />
          </IconButton>
        </div>
      </header>
      <div className="qm-today-dialog-capture">
        <CaptureWidget home />
      </div>
      <TodaySection id="tasks" empty={tasksEmpty} emptyText={t("todayView.tasksEmpty")} />
      <TodaySection id="resurface" empty={lookBackEmpty} emptyText={t("todayView.lookBackEmpty")} />
    </Modal>
  );
}
