import { IconAbc, IconChecklist, IconClock, IconHash, IconLetterCase } from "@tabler/icons-react";
import { useDeferredValue, useMemo, type ReactNode } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useNotesStore } from "../../app/stores/notesStore";
import { noteDetails } from "./statsRules";
import "./stats.css";

function Tile({ icon, label, value }: { icon: ReactNode; label: string; value: string }) {
  return (
    <div className="qm-details__tile">
      <span className="qm-details__icon" aria-hidden>
        {icon}
      </span>
      <span className="qm-details__label">{label}</span>
      <span className="qm-details__value">{value}</span>
    </div>
  );
}

/** Sizes of the note being edited (words, characters, headings, tasks) and how long it reads. */
export function StatsPanel() {
  const { t, formatNumber } = useI18n();
  const rel = useNotesStore((s) => s.activeRel);
  const raw = useDeferredValue(useNotesStore((s) => s.activeRaw));
  const details = useMemo(() => noteDetails(raw ?? ""), [raw]);
  if (rel === null) return <p className="qm-details__none">{t("panels.noNoteSelected")}</p>;
  return (
    <div className="qm-details">
      <Tile icon={<IconAbc size={14} />} label={t("detailsPanel.words")} value={formatNumber(details.words)} />
      <Tile icon={<IconClock size={14} />} label={t("detailsPanel.readingTime")} value={t("detailsPanel.minutes", { n: details.minutes })} />
      <Tile icon={<IconHash size={14} />} label={t("detailsPanel.headings")} value={formatNumber(details.headings)} />
      <Tile
        icon={<IconChecklist size={14} />}
        label={t("detailsPanel.tasks")}
        value={details.tasksTotal === 0 ? "—" : `${details.tasksDone}/${details.tasksTotal}`}
      />
      <Tile icon={<IconLetterCase size={14} />} label={t("detailsPanel.characters")} value={formatNumber(details.characters)} />
    </div>
  );
}
