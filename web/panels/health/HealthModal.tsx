import { IconActivity, IconChevronRight, IconCircleCheck, IconRefresh, IconTrash } from "@tabler/icons-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { refreshTree } from "../../app/actions/vaultChange";
import { deleteEntry } from "../../app/actions/entries";
import { errorText } from "../../app/core/appError";
import { commands } from "../../app/core/commands";
import { useI18n } from "../../app/i18n/useI18n";
import { translate } from "../../app/i18n/translate";
import { useConfigStore } from "../../app/stores/configStore";
import { useIndexStore } from "../../app/stores/indexStore";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import { Button, IconButton } from "../../app/ui/Button";
import { Modal } from "../../app/ui/Modal";
import { useNarrowLayout } from "../../app/ui/narrow";
import { analyseHealth, missingNotePlace, type BrokenLink, type NoteRef } from "./healthRules";
import "./health.css";

// The vault's weak spots from the front end's copy of the index, each with the obvious fix
// where there is one (create the missing note, delete the empty one) and otherwise a way to the
// note. Titles, rels and link targets come from notes and are only ever drawn as text.

const shownAtFirst = 6;

export default function HealthModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  if (!isOpen) return null;
  return <Health onClose={onClose} />;
}

const folderOf = (rel: string) => (rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");

function NoteRow({ note, detail, onOpen }: { note: NoteRef; detail: string; onOpen: (rel: string) => void }) {
  return (
    <button type="button" className="qm-health-note" title={note.rel} onClick={() => onOpen(note.rel)}>
      <span className="qm-health-note-title">{note.title || note.rel}</span>
      {detail && <span className="qm-health-muted">{detail}</span>}
    </button>
  );
}

function Section({ id, count, children }: { id: string; count: number; children: (limit: number) => ReactNode[] }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(true);
  const [all, setAll] = useState(false);
  if (count === 0) return null;
  const rows = children(all ? count : shownAtFirst);
  return (
    <section className="qm-health-section" data-health-section={id}>
      <button type="button" className="qm-health-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <IconChevronRight size={14} className={open ? "is-open" : undefined} aria-hidden />
        <span className="qm-health-head-title">{t(`health.sections.${id}.title`)}</span>
        <span className="qm-health-count">{count}</span>
      </button>
      {open && (
        <div className="qm-health-section-body">
          <p className="qm-health-hint">{t(`health.sections.${id}.hint`)}</p>
          <ul>{rows}</ul>
          {count > shownAtFirst && (
            <button type="button" className="qm-health-more" onClick={() => setAll(!all)}>
              {all ? t("health.showFewer") : t("health.showMore", { count: count - shownAtFirst })}
            </button>
          )}
        </div>
      )}
    </section>
  );
}

function BrokenRow({ item, onOpen }: { item: BrokenLink; onOpen: (rel: string) => void }) {
  const { t, plural } = useI18n();
  const [expanded, setExpanded] = useState(false);
  const [creating, setCreating] = useState(false);

  const create = async () => {
    const { parentRel, name } = missingNotePlace(item);
    setCreating(true);
    try {
      const made = await commands.noteCreate(parentRel, name);
      await refreshTree();
      useIndexStore.getState().scheduleRefresh(100);
      const shown = made.name.replace(/\.md$/i, "");
      addToast({
        title: t("health.created", { name: shown }),
        variant: "success",
        action: { label: t("health.open"), onClick: () => void useTabsStore.getState().openTab(made.rel) },
      });
    } catch (error) {
      addToast({ title: t("health.createFailed"), description: errorText(error, (key) => translate(key)), variant: "danger" });
    } finally {
      setCreating(false);
    }
  };

  return (
    <li className="qm-health-broken">
      <div className="qm-health-line">
        <button type="button" className="qm-health-target-btn" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
          <span className="qm-health-target">{item.target}</span>
          <span className="qm-health-muted">{plural("health.linkedFrom", item.from.length)}</span>
        </button>
        {item.kind === "wiki" ? (
          <Button size="sm" loading={creating} onClick={() => void create()}>
            {t("health.createNote")}
          </Button>
        ) : (
          <span className="qm-health-muted" title={t("health.fileLinkHint")}>
            {t("health.fileLink")}
          </span>
        )}
      </div>
      {expanded && (
        <ul className="qm-health-from">
          {item.from.map((note) => (
            <li key={note.rel}>
              <NoteRow note={note} detail={folderOf(note.rel)} onOpen={onOpen} />
            </li>
          ))}
        </ul>
      )}
    </li>
  );
}

function confirmDeleteEmpty(note: NoteRef): void {
  useInterfaceStore.getState().setConfirm({
    title: translate("health.deleteTitle", { title: `“${note.title || note.rel}”` }),
    body: translate("health.deleteBody"),
    confirmLabel: translate("health.delete"),
    destructive: true,
    onConfirm: () => deleteEntry(note.rel),
  });
}

function Health({ onClose }: { onClose: () => void }) {
  const { t, plural } = useI18n();
  const notes = useIndexStore((s) => s.notes);
  const resolver = useIndexStore((s) => s.resolver);
  const capped = useIndexStore((s) => s.capped);
  const loading = useIndexStore((s) => s.loading);
  const dailyFolder = useConfigStore((s) => s.config.editor.dailyNoteFolder);
  const narrow = useNarrowLayout();

  useEffect(() => {
    void useIndexStore.getState().refresh();
  }, []);

  const report = useMemo(() => analyseHealth(notes, resolver, dailyFolder), [notes, resolver, dailyFolder]);

  const open = (rel: string) => {
    onClose();
    void useTabsStore.getState().openTab(rel);
  };
  const noteRows = (list: NoteRef[], limit: number, trailing?: (note: NoteRef) => ReactNode) =>
    list.slice(0, limit).map((note) => (
      <li key={note.rel} className="qm-health-line">
        <NoteRow note={note} detail={folderOf(note.rel)} onOpen={open} />
        {trailing?.(note)}
      </li>
    ));

  const checked = <span className="qm-health-tag">{plural("health.checked", report.notes)}</span>;
  // A bottom sheet's title is text alone, so there the count opens the body instead.
  const title = narrow ? (
    t("health.title")
  ) : (
    <span className="qm-health-title">
      {t("health.title")}
      {checked}
    </span>
  );

  return (
    <Modal isOpen onClose={onClose} title={title} ariaLabel={t("health.title")} maxWidth={720} bodyPadding={0}>
      <div className="qm-health">
        {narrow && <div>{checked}</div>}
        {capped && (
          <div className="qm-health-capped" role="status">
            <strong>{t("health.capped")}</strong>
          </div>
        )}
        <div className="qm-health-summary" aria-live="polite">
          {report.issueCount === 0 ? (
            <>
              <IconCircleCheck size={20} className="qm-health-ok" aria-hidden />
              <div className="qm-health-summary-text">
                <strong>{t("health.allGood")}</strong>
                <span>{t("health.allGoodHint")}</span>
              </div>
            </>
          ) : (
            <>
              <IconActivity size={20} aria-hidden />
              <div className="qm-health-summary-text">
                <strong>{plural("health.worthALook", report.issueCount)}</strong>
                <span>{t("health.worthALookHint")}</span>
              </div>
            </>
          )}
          <IconButton title={t("health.checkAgain")} onClick={() => void useIndexStore.getState().refresh()}>
            <IconRefresh size={16} className={loading ? "qm-health-spin" : undefined} aria-hidden />
          </IconButton>
        </div>

        <Section id="broken" count={report.broken.length}>
          {(limit) => report.broken.slice(0, limit).map((item) => <BrokenRow key={`${item.kind}:${item.target}`} item={item} onOpen={open} />)}
        </Section>
        <Section id="duplicates" count={report.duplicates.length}>
          {(limit) =>
            report.duplicates.slice(0, limit).map((item) => (
              <li key={item.notes.map((n) => n.rel).join("\u0000")} className="qm-health-duplicate">
                <div className="qm-health-shared">{item.title}</div>
                <ul>
                  {item.notes.map((note) => (
                    <li key={note.rel}>
                      <NoteRow note={note} detail={note.rel} onOpen={open} />
                    </li>
                  ))}
                </ul>
              </li>
            ))
          }
        </Section>
        <Section id="orphans" count={report.orphans.length}>
          {(limit) => noteRows(report.orphans, limit)}
        </Section>
        <Section id="empty" count={report.empty.length}>
          {(limit) =>
            noteRows(report.empty, limit, (note) => {
              const name = note.title || note.rel;
              return (
                <button
                  type="button"
                  className="qm-icon-btn qm-icon-btn--sm qm-icon-btn--danger"
                  title={t("health.moveToTrash", { name })}
                  aria-label={t("health.deleteNamed", { name })}
                  onClick={() => confirmDeleteEmpty(note)}
                >
                  <IconTrash size={14} />
                </button>
              );
            })
          }
        </Section>
        <Section id="oversized" count={report.oversized.length}>
          {(limit) => noteRows(report.oversized, limit)}
        </Section>
      </div>
    </Modal>
  );
}
