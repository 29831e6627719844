import { memo, useDeferredValue, useMemo, useRef } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useNotesStore } from "../../app/stores/notesStore";
import { EmptyState } from "../../app/ui/EmptyState";
import { outlineHeadings, type OutlineHeading } from "./outlineRules";
import "./outline.css";

function jumpTo(heading: OutlineHeading): void {
  const detail = { text: heading.text, level: heading.level, line: heading.line, index: heading.index };
  window.dispatchEvent(new CustomEvent("qm-jump-to-heading", { detail }));
}

const sameHeadings = (a: readonly OutlineHeading[], b: readonly OutlineHeading[]) =>
  a.length === b.length && a.every((h, i) => h.id === b[i].id && h.text === b[i].text && h.index === b[i].index);

/** The note's outline; a click scrolls the editor to that heading, then calls `onJump` if given. */
export function OutlinePanel({ onJump }: { onJump?: () => void } = {}) {
  const { t } = useI18n();
  const rel = useNotesStore((s) => s.activeRel);
  // The list follows the text after the editor has drawn it, so typing never waits for it.
  const raw = useDeferredValue(useNotesStore((s) => s.activeRaw));
  // The same headings as before (typing between them) keep the list as it is drawn.
  const shown = useRef<OutlineHeading[]>([]);
  const headings = useMemo(() => {
    const next = outlineHeadings(raw);
    if (!sameHeadings(next, shown.current)) shown.current = next;
    return shown.current;
  }, [raw]);
  if (rel === null) return <EmptyState message={t("outlinePanel.noNote")} />;
  if (headings.length === 0) return <EmptyState message={t("outlinePanel.noHeadings")} />;
  return <OutlineList headings={headings} onJump={onJump} />;
}

const OutlineList = memo(function OutlineList({ headings, onJump }: { headings: OutlineHeading[]; onJump?: () => void }) {
  const { t } = useI18n();
  return (
    <nav className="qm-outline" aria-label={t("outlinePanel.label")}>
      {headings.map((heading) => (
        <button
          key={heading.id}
          type="button"
          className={`qm-outline__item qm-outline__item--h${heading.level}`}
          style={{ paddingLeft: 6 + 10 * (heading.level - 1) }}
          title={t("outlinePanel.jumpTo", { text: heading.text, level: heading.level })}
          onClick={() => {
            jumpTo(heading);
            onJump?.();
          }}
        >
          <span className="qm-outline__dot" aria-hidden />
          <span className="qm-outline__text">{heading.text}</span>
        </button>
      ))}
    </nav>
  );
});
