import { IconChevronDown, IconChevronRight, IconClock } from "@tabler/icons-react";
import { useEffect, useMemo, useState } from "react";
import { commitPendingEdits, saveActiveNote } from "../../app/actions/saving";
import { formatSavedAt } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { countWords } from "../../app/model/words";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { setActiveContent, useNotesStore } from "../../app/stores/notesStore";
import { useVersionHistoryStore } from "../../app/stores/versionHistoryStore";
import { Button } from "../../app/ui/Button";
import { Modal } from "../../app/ui/Modal";
import { foldContext, lineDiff } from "./lineDiff";
import "./history.css";

// The saved versions of the open note: a line diff of any of them against the current text,
// and restoring one after sealing the current text in history. Snapshot text is note text, so
// it is only ever drawn as text nodes.

interface Entry {
  ts: string;
  content: string;
}

export default function HistoryPopover({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  if (!isOpen) return null;
  return <OpenHistory onClose={onClose} />;
}

async function restore(entry: Entry, onClose: () => void, label: string, t: (key: string, values?: Record<string, unknown>) => string): Promise<void> {
  const rel = useNotesStore.getState().activeRel;
  if (!rel) return;
  useInterfaceStore.getState().setConfirm({
    title: t("historyDialog.confirmTitle"),
    body: t("historyDialog.confirmBody", { time: label }),
    confirmLabel: t("historyDialog.confirmLabel"),
    onConfirm: async () => {
      if (useNotesStore.getState().activeRel !== rel) return;
      if (!commitPendingEdits()) return;
      const current = useNotesStore.getState().activeRaw ?? "";
      if (current.trim() && !(await useVersionHistoryStore.getState().pushHistory(rel, current, { seal: true }))) return;
      setActiveContent(entry.content, true);
      if (await saveActiveNote()) {
        addToast({ title: t("historyDialog.restored"), variant: "success" });
        onClose();
      }
    },
  });
}

function OpenHistory({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const activeRel = useNotesStore((s) => s.activeRel);
  const storeRel = useVersionHistoryStore((s) => s.activeRel);
  const stored = useVersionHistoryStore((s) => s.entries);
  const [expanded, setExpanded] = useState<number | null>(null);

  useEffect(() => {
    if (activeRel) void useVersionHistoryStore.getState().loadHistory(activeRel);
  }, [activeRel]);
  useEffect(() => setExpanded(null), [activeRel]);

  const entries = activeRel !== null && storeRel === activeRel ? stored : [];
  return (
    <Modal isOpen onClose={onClose} title={t("historyDialog.title")} maxWidth={580}>
      <p className="qm-history-notice">
        {t("historyDialog.notice")} <strong>{activeRel ?? ""}</strong>.
      </p>
      {entries.length === 0 ? (
        <p className="qm-history-empty">{t("historyDialog.empty")}</p>
      ) : (
        <div className="qm-history-list">
          {entries.map((entry, i) => (
            <HistoryCard
              key={`${entry.ts}:${i}`}
              entry={entry}
              open={expanded === i}
              onToggle={() => setExpanded(expanded === i ? null : i)}
              onRestore={(label) => void restore(entry, onClose, label, t)}
            />
          ))}
        </div>
      )}
    </Modal>
  );
}

function HistoryCard({ entry, open, onToggle, onRestore }: { entry: Entry; open: boolean; onToggle: () => void; onRestore: (label: string) => void }) {
  const { t } = useI18n();
  const label = formatSavedAt(entry.ts);
  const preview = entry.content.slice(0, 120).replace(/\r?\n/g, " ");
  return (
    <div className="qm-history-card" data-history-ts={entry.ts}>
      <div className="qm-history-head">
        <button type="button" className="qm-history-toggle" aria-expanded={open} onClick={onToggle}>
          {open ? <IconChevronDown size={14} /> : <IconChevronRight size={14} />}
          <span className="qm-history-head-main">
            <span className="qm-history-time">
              <IconClock size={13} /> {label} <span className="qm-history-words">{t("historyDialog.words", { count: countWords(entry.content) })}</span>
            </span>
            <span className="qm-history-preview">{preview || t("historyDialog.emptyNote")}</span>
          </span>
        </button>
        <Button size="sm" onClick={() => onRestore(label)}>
          {t("historyDialog.restore")}
        </Button>
      </div>
      {open && <DiffView snapshot={entry.content} />}
    </div>
  );
}

function DiffView({ snapshot }: { snapshot: string }) {
  const { t, plural } = useI18n();
  const current = useNotesStore((s) => s.activeRaw) ?? "";
  const diff = useMemo(() => lineDiff(current, snapshot), [current, snapshot]);
  const shown = useMemo(() => (diff.lines ? foldContext(diff.lines) : null), [diff]);
  let body;
  if (!shown) body = <pre className="qm-history-plain">{snapshot}</pre>;
  else if (diff.added === 0 && diff.removed === 0) body = <p className="qm-history-same">{t("historyDialog.identical")}</p>;
  else
    body = (
      <>
        <p className="qm-history-summary">{plural("historyDialog.summary", diff.added + diff.removed, { added: diff.added, removed: diff.removed })}</p>
        {shown.map((line, i) => (
          <div key={i} className={`qm-diff-line is-${line.folded ? "fold" : line.kind}`}>
            {line.folded ? "⋯ " : line.kind === "add" ? "+ " : line.kind === "del" ? "- " : "  "}
            {line.text}
          </div>
        ))}
      </>
    );
  return <div className="qm-history-diff">{body}</div>;
}
