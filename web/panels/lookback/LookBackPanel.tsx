import { IconRefresh } from "@tabler/icons-react";
import { useMemo, useState } from "react";
import { useToday } from "../home/widgets/useToday";
import { RelativeTime } from "../../app/ui/RelativeTime";
import { useI18n } from "../../app/i18n/useI18n";
import { onThisDay } from "../../app/model/dates";
import { useIndexStore } from "../../app/stores/indexStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { useHoverPreview } from "../../editor/hoverPreview";
import { LinkHoverPreview } from "../../editor/LinkHoverPreview";
import { lookBackPicks } from "./lookBackRules";

/** Pointer handlers that show a row's note in the link preview card. */
const previewOf = (rel: string) => ({
  onPointerEnter: (e: React.PointerEvent<HTMLElement>) =>
    useHoverPreview.getState().hover({ target: rel.replace(/\.md$/i, ""), heading: "", fromRel: null, anchor: e.currentTarget, y: e.clientY }),
  onPointerLeave: () => useHoverPreview.getState().leave(),
});

/** Older notes brought back: daily notes of this day in earlier years, and three seeded picks. */
export function LookBackPanel({ onNavigate }: { onNavigate?: () => void }) {
  const { t } = useI18n();
  const notes = useIndexStore((s) => s.notes);
  const today = useToday();
  const [counter, setCounter] = useState(0);
  const past = useMemo(() => onThisDay(notes, today), [notes, today]);
  const picks = useMemo(() => lookBackPicks(notes, Date.now(), `${today}:${counter}`), [notes, today, counter]);
  // The preview card lives in the note editor; with no note open this panel draws it.
  const noEditor = useNotesStore((s) => s.activeRel === null);
  const open = async (rel: string) => {
    useHoverPreview.getState().dismiss();
    await useTabsStore.getState().openTab(rel);
    onNavigate?.();
  };

  if (past.length === 0 && picks.length === 0) return <p className="qm-widget-pad qm-widget-quiet">{t("lookBack.quiet")}</p>;
  return (
    <div className="qm-resurface">
      {past.length > 0 && (
        <div className="qm-resurface-group" role="group" aria-label={t("lookBack.onThisDay")}>
          <div className="qm-tasks-group-head">{t("lookBack.onThisDay")}</div>
          {past.map((n) => (
            <button key={n.rel} type="button" className="qm-today-row" onClick={() => void open(n.rel)} {...previewOf(n.rel)}>
              <span className="qm-today-row-year">{n.year}</span>
              <span className="qm-today-row-title">{n.title}</span>
            </button>
          ))}
        </div>
      )}
      {picks.length > 0 && (
        <div className="qm-resurface-group" role="group" aria-label={t("lookBack.worthAnotherLook")}>
          <div className="qm-tasks-group-head">
            {t("lookBack.worthAnotherLook")}
            <button type="button" className="qm-icon-btn qm-revisit-more" title={t("lookBack.showDifferent")} aria-label={t("lookBack.showDifferent")} onClick={() => setCounter((c) => c + 1)}>
              <IconRefresh size={12} />
            </button>
          </div>
          {picks.map((n) => (
            <button key={n.rel} type="button" className="qm-revisit-row" onClick={() => void open(n.rel)} {...previewOf(n.rel)}>
              <span className="qm-revisit-title">{n.title}</span>
              <span className="qm-revisit-meta">
                {n.tags.slice(0, 2).map((tag) => `#${tag}`).join(" ")}
                {n.tags.length > 0 ? " · " : ""}
                <RelativeTime at={n.updatedMs} />
              </span>
            </button>
          ))}
        </div>
      )}
      {noEditor && <LinkHoverPreview />}
    </div>
  );
}
