import { useMemo } from "react";
import { NoteIcon } from "../../icons/NoteIcon";
import { formatRelativeTime } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { useIndexStore } from "../../stores/indexStore";
import { useTabsStore } from "../../stores/tabsStore";
import { noteDragType } from "../../workbench/desktop/SplitZone";

/** The vault's notes, most recently edited first; roomier on Home than in a panel. */
export function NotesWidget({ placement }: { placement: string }) {
  const { t } = useI18n();
  const notes = useIndexStore((s) => s.notes);
  const sorted = useMemo(() => [...notes].sort((a, b) => b.updatedMs - a.updatedMs).slice(0, placement === "home" ? 24 : 50), [notes, placement]);
  if (sorted.length === 0) return <p className="qm-widget-pad qm-widget-quiet">{t("home.widgets.notesEmpty")}</p>;
  return (
    <ul className={`qm-notes-list${placement === "home" ? " qm-notes-list--cards" : ""}`}>
      {sorted.map((n) => (
        <li key={n.rel}>
          <button
            type="button"
            className="qm-notes-row"
            draggable
            onDragStart={(e) => {
              e.dataTransfer.setData(noteDragType, n.rel);
              e.dataTransfer.setData("text/plain", n.rel);
            }}
            onClick={() => void useTabsStore.getState().openTab(n.rel)}
          >
            <NoteIcon value={n.icon ?? undefined} size="sm" />
            <span className="qm-notes-row__title">{n.title}</span>
            <span className="qm-notes-row__meta">{formatRelativeTime(n.updatedMs)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
