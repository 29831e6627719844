import { IconCheck } from "@tabler/icons-react";
import type { DragEvent, KeyboardEvent, MouseEvent, ReactNode } from "react";
import type { IndexEntry } from "../../app/core/records";
import { NoteIcon } from "../../app/icons/NoteIcon";
import { formatNumber } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { RelativeTime } from "../../app/ui/RelativeTime";
import { editorHost } from "../../editor/host";
import { resolveImageSource } from "../../editor/imageSource";
import { PreviewView } from "./PreviewView";
import { coverPosition, folderOf, noteTitle, tagSummary } from "./tileRules";
import { usePaging } from "./usePaging";
import { usePreview } from "./usePreview";
import "./notecards.css";

export type TileLayout = "cards" | "list" | "gallery" | "compact";

export interface TileProps {
  note: IndexEntry;
  dragging?: boolean;
  onOpen: (note: IndexEntry) => void;
  onContextMenu?: (note: IndexEntry, event: MouseEvent) => void;
  onDragStart?: (note: IndexEntry, event: DragEvent) => void;
  onDragEnd?: (note: IndexEntry, event: DragEvent) => void;
}

/** What every tile does: focus, open on click, Enter or Space, the context menu and dragging. */
function tileHandlers({ note, dragging, onOpen, onContextMenu, onDragStart, onDragEnd }: TileProps) {
  return {
    tabIndex: 0,
    draggable: true,
    "data-rel": note.rel,
    "data-dragging": dragging ? "true" : undefined,
    onClick: () => onOpen(note),
    onKeyDown: (e: KeyboardEvent) => {
      if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
      e.preventDefault();
      onOpen(note);
    },
    onContextMenu: onContextMenu
      ? (e: MouseEvent) => {
          e.preventDefault();
          onContextMenu(note, e);
        }
      : undefined,
    onDragStart: (e: DragEvent) => onDragStart?.(note, e),
    onDragEnd: (e: DragEvent) => onDragEnd?.(note, e),
  };
}

function Cover({ note, className }: { note: IndexEntry; className: string }) {
  const host = editorHost();
  const source = note.headerImage ? resolveImageSource(note.headerImage, host.vaultRoot(), note.rel, 0, host.assetUrl) : null;
  if (!source || source.kind === "remote") return null;
  return (
    <div
      className={className}
      style={{ backgroundImage: `url(${JSON.stringify(source.url)})`, backgroundPosition: coverPosition(note.coverY), filter: note.coverGrayscale ? "grayscale(1)" : undefined }}
      aria-hidden
    />
  );
}

export const hasCover = (note: IndexEntry) => {
  if (!note.headerImage) return false;
  const source = resolveImageSource(note.headerImage, editorHost().vaultRoot(), note.rel, 0, editorHost().assetUrl);
  return source !== null && source.kind !== "remote";
};

function Tasks({ note }: { note: IndexEntry }) {
  if (note.tasksTotal <= 0) return null;
  return (
    <span className={`qm-card-tasks${note.tasksDone >= note.tasksTotal ? " is-done" : ""}`}>
      <IconCheck size={12} /> {note.tasksDone}/{note.tasksTotal}
    </span>
  );
}

export function NoteCardTile(props: TileProps) {
  const { t } = useI18n();
  const { note } = props;
  const title = noteTitle(note);
  const preview = usePreview(note.rel, note.updatedMs, 140, title);
  const { tags } = tagSummary(note.tags, 2);
  return (
    <article ref={preview.ref as React.Ref<HTMLElement>} className="qm-card" data-preview-loading={preview.loaded ? undefined : ""} {...tileHandlers(props)}>
      {hasCover(note) && <Cover note={note} className="qm-card-cover" />}
      <div className="qm-card-title">
        <NoteIcon value={note.icon} size="sm" />
        <span>{title}</span>
      </div>
      <PreviewView rel={note.rel} blocks={preview.blocks} className="qm-card-excerpt" emptyText={preview.loaded ? t("noteCards.emptyNote") : undefined} empty={note.words === 0} />
      <div className="qm-card-meta">
        <span><RelativeTime at={note.updatedMs} /></span>
        <span className="qm-spacer" />
        {tags.length > 0 && <span className="qm-card-tags">{tags.join(" ")}</span>}
        <Tasks note={note} />
      </div>
    </article>
  );
}

export function NoteListRow(props: TileProps) {
  const { note } = props;
  const { tags, more } = tagSummary(note.tags, 2);
  return (
    <div className="qm-dash-row" role="row" {...tileHandlers(props)}>
      <span className="qm-dash-cell qm-dash-cell--name" role="cell">
        <NoteIcon value={note.icon} size="sm" /> {noteTitle(note)}
      </span>
      <span className="qm-dash-cell" role="cell">
        {folderOf(note.rel) || "—"}
      </span>
      <span className="qm-dash-cell" role="cell">
        {tags.join(" ")}
        {more > 0 ? ` +${more}` : ""}
      </span>
      <span className="qm-dash-cell qm-dash-cell--num" role="cell">
        {formatNumber(note.words)}
      </span>
      <span className="qm-dash-cell qm-dash-cell--num" role="cell">
        {note.tasksTotal > 0 ? `${note.tasksDone}/${note.tasksTotal}` : "—"}
      </span>
      <span className="qm-dash-cell" role="cell">
        <RelativeTime at={note.updatedMs} />
      </span>
    </div>
  );
}

export function NoteCompactRow(props: TileProps) {
  const { note } = props;
  return (
    <div className="qm-notes-row" {...tileHandlers(props)}>
      <NoteIcon value={note.icon} size="sm" />
      <span className="qm-notes-row__title">{noteTitle(note)}</span>
      <span className="qm-notes-row__meta"><RelativeTime at={note.updatedMs} /></span>
    </div>
  );
}

export function NoteGalleryTile(props: TileProps) {
  const { t } = useI18n();
  const { note } = props;
  const title = noteTitle(note);
  const cover = hasCover(note);
  const preview = usePreview(note.rel, note.updatedMs, 140, title);
  return (
    <article ref={preview.ref as React.Ref<HTMLElement>} className="qm-card qm-card--gallery" data-preview-loading={preview.loaded || cover ? undefined : ""} {...tileHandlers(props)}>
      <div className={`qm-card-canvas${cover ? "" : " qm-card-canvas--text"}`}>
        {cover ? (
          <Cover note={note} className="qm-card-cover" />
        ) : (
          <PreviewView rel={note.rel} blocks={preview.blocks} className="qm-card-canvas-text" emptyText={preview.loaded ? t("noteCards.emptyNote") : undefined} empty={note.words === 0} />
        )}
      </div>
      <div className="qm-card-strip">
        <NoteIcon value={note.icon} size="sm" />
        <span className="qm-card-strip-title">{title}</span>
        <span className="qm-card-strip-time"><RelativeTime at={note.updatedMs} /></span>
      </div>
    </article>
  );
}

const tileFor: Record<TileLayout, (props: TileProps) => ReactNode> = {
  cards: NoteCardTile,
  gallery: NoteGalleryTile,
  list: NoteListRow,
  compact: NoteCompactRow,
};

export interface TileListProps extends Omit<TileProps, "note" | "dragging"> {
  notes: readonly IndexEntry[];
  layout: TileLayout;
  resetKey: unknown;
  draggedRel?: string | null;
}

/** Notes as tiles of one layout, 36 at a time, growing as the end comes near. */
export function NoteTileList({ notes, layout, resetKey, draggedRel, ...handlers }: TileListProps) {
  const { t } = useI18n();
  const { visible, hasMore, sentinel } = usePaging(notes, resetKey);
  const Tile = tileFor[layout];
  const tiles = visible.map((note) => <Tile key={note.rel} note={note} dragging={draggedRel === note.rel} {...handlers} />);
  const end = hasMore ? <div ref={sentinel as React.Ref<HTMLDivElement>} className="qm-tiles-sentinel" aria-hidden /> : null;
  if (layout === "compact") {
    return (
      <div className="qm-notes-rows">
        {tiles}
        {end}
      </div>
    );
  }
  if (layout === "list") {
    return (
      <div className="qm-dash-list" role="table">
        <div className="qm-dash-row qm-dash-row--head" role="row">
          {["name", "folder", "tags", "words", "tasks", "edited"].map((key) => (
            <span key={key} className="qm-dash-cell" role="columnheader">
              {t(`noteCards.columns.${key}`)}
            </span>
          ))}
        </div>
        {tiles}
        {end}
      </div>
    );
  }
  return (
    <div className={`qm-dash-grid${layout === "gallery" ? " qm-dash-grid--gallery" : ""}`}>
      {tiles}
      {end}
    </div>
  );
}
