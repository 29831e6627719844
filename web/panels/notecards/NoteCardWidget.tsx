import { IconCheck } from "@tabler/icons-react";
import { openNote } from "../../app/actions/openNote";
import { formatLastEdited, translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { NoteIcon } from "../../app/icons/NoteIcon";
import { noteCardId } from "../../app/model/sections";
import { useIndexStore } from "../../app/stores/indexStore";
import { undoableLayoutChange, useLayoutStore } from "../../app/stores/layoutStore";
import { Button } from "../../app/ui/Button";
import { PreviewView } from "./PreviewView";
import { noteTitle, tagSummary } from "./tileRules";
import { usePreview } from "./usePreview";
import "./notecards.css";

export const removeNoteCard = (rel: string) => undoableLayoutChange(translate("noteCards.cardRemoved"), () => useLayoutStore.getState().removeSection(noteCardId(rel)));

/** One chosen note on Home: its beginning, when it was last edited, its tags and tasks. */
export function NoteCardWidget({ rel }: { rel: string }) {
  const { t } = useI18n();
  const note = useIndexStore((s) => s.notesMap.get(rel));
  const indexed = useIndexStore((s) => s.notes.length > 0);
  const title = note ? noteTitle(note) : "";
  const preview = usePreview(rel, note?.updatedMs ?? 0, 600, title);

  if (!note) {
    return (
      <div className="qm-widget-pad qm-notecard-missing">
        <p className="qm-widget-quiet">{indexed ? t("noteCards.missing") : t("noteCards.loading")}</p>
        {indexed && (
          <Button size="sm" variant="ghost" onClick={() => removeNoteCard(rel)}>
            {t("noteCards.removeCard")}
          </Button>
        )}
      </div>
    );
  }
  const open = () => void openNote(rel);
  const { tags } = tagSummary(note.tags, 3);
  return (
    <div
      ref={preview.ref as React.Ref<HTMLDivElement>}
      className="qm-notecard"
      data-preview-loading={preview.loaded ? undefined : ""}
      role="button"
      tabIndex={0}
      title={t("noteCards.openTitle", { title })}
      onClick={open}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
        e.preventDefault();
        open();
      }}
    >
      <div className="qm-notecard-icon">
        <NoteIcon value={note.icon} size="md" />
      </div>
      <PreviewView rel={rel} blocks={preview.blocks} className="qm-notecard-preview" emptyText={preview.loaded ? t("noteCards.emptyNote") : undefined} />
      <div className="qm-card-meta">
        <span>{formatLastEdited(note.updatedMs)}</span>
        <span className="qm-spacer" />
        {tags.length > 0 && <span className="qm-card-tags">{tags.join(" ")}</span>}
        {note.tasksTotal > 0 && (
          <span className={`qm-card-tasks${note.tasksDone >= note.tasksTotal ? " is-done" : ""}`}>
            <IconCheck size={12} /> {note.tasksDone}/{note.tasksTotal}
          </span>
        )}
      </div>
    </div>
  );
}
