import { useDeferredValue, useMemo } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useNotesStore } from "../../app/stores/notesStore";
import { EmptyState } from "../../app/ui/EmptyState";
import { outlineHeadings, type OutlineHeading } from "./outlineRules";
import "./outline.css";

function jumpTo(heading: OutlineHeading): void {
  const detail = { text: heading.text, level: heading.level, line: heading.line, index: heading.index };
  window.dispatchEvent(new CustomEvent("qm-jump-to-heading", { detail }));
}

/** The note's outline; a click scrolls the editor to that heading, then calls `onJump` if given. */
export function OutlinePanel({ onJump }: { onJump?: () => void } = {}) {
  const { t } = useI18n();
  const rel = useNotesStore((s) => s.activeRel);
  // The list follows the text after the editor has drawn it, so typing never waits for it.
  const raw = useDeferredValue(useNotesStore((s) => s.activeRaw));
  const headings = useMemo(() => outlineHeadings(raw), [raw]);
  if (rel === null) return <EmptyState message={t("outlinePanel.noNote")} />;
  if (headings.length === 0) return <EmptyState message={t("outlinePanel.noHeadings")} />;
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
}
