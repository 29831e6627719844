import { IconArrowUp, IconDots, IconFileText, IconFolder, IconPin, IconTrash } from "@tabler/icons-react";
import { useEffect } from "react";
import { useI18n } from "../../i18n/useI18n";
import { NoteIcon } from "../../icons/NoteIcon";
import { openNote } from "../../actions/openNote";
import { lastSegment, noteName } from "../../model/noteText";
import { useConfigStore } from "../../stores/configStore";
import { useIndexStore } from "../../stores/indexStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { ScrollList, useIncrementalList } from "./lists";
import { EmptyState, IconButton, Row, SectionHeading, TopBar, iconProps } from "./primitives";
import { openSheet } from "../../stores/sheetStore";
import { countNotes, existingFolder, folderAt, parentOf } from "../../model/touchRules";
import { openDialog } from "../../ui/dialogRegistry";

// Notes: a folder browser over the vault tree, starting at the folder last shown.

export function NotesScreen() {
  const { t, plural } = useI18n();
  const tree = useNotesStore((s) => s.tree);
  const folderRel = useInterfaceStore((s) => s.notesFolder);
  const pinned = useConfigStore((s) => s.config.ui.pinnedNotes);
  const entries = useIndexStore((s) => s.notesMap);
  const ui = useInterfaceStore.getState;

  // A folder renamed or deleted elsewhere leaves the browser at its nearest surviving parent.
  useEffect(() => {
    if (!tree) return;
    const at = existingFolder(tree, folderRel);
    if (at !== folderRel) ui().setNotesFolder(at);
  }, [tree, folderRel, ui]);

  const folder = folderAt(tree, folderRel) ?? tree;
  const children = folder?.children ?? [];
  const folders = children.filter((c) => c.kind === "folder");
  const notes = children.filter((c) => c.kind === "note");
  const list = useIncrementalList(notes, folderRel);
  const pinnedHere = folderRel === "" ? pinned : [];
  const title = (rel: string) => entries.get(rel)?.title ?? noteName(rel);
  const noteRow = (rel: string, key: string) => (
    <Row
      key={key}
      icon={<NoteIcon value={entries.get(rel)?.icon} size={22} fallback={<IconFileText {...iconProps} />} />}
      title={title(rel)}
      onTap={() => void openNote(rel)}
      onLongPress={() => openSheet({ kind: "noteActions", rel })}
    />
  );

  return (
    <>
      <TopBar
        title={folderRel ? lastSegment(folderRel) : t("mobile.notes.title")}
        large={!folderRel}
        overline={folderRel ? t("mobile.notes.title") : undefined}
        actions={
          <IconButton label={t("mobile.notes.more")} onTap={() => openSheet({ kind: "notesMenu" })}>
            <IconDots {...iconProps} />
          </IconButton>
        }
      />
      <ScrollList>
        {folderRel && <Row icon={<IconArrowUp {...iconProps} />} title={t("mobile.notes.upOneFolder")} onTap={() => ui().setNotesFolder(parentOf(folderRel))} />}
        {pinnedHere.length > 0 && (
          <>
            <SectionHeading muted>
              <IconPin size={14} /> {t("mobile.notes.pinned")}
            </SectionHeading>
            {pinnedHere.map((rel) => noteRow(rel, `pin:${rel}`))}
          </>
        )}
        {folders.length > 0 && <SectionHeading muted>{t("mobile.notes.folders")}</SectionHeading>}
        {folders.map((f) => (
          <Row
            key={f.rel}
            icon={<IconFolder {...iconProps} />}
            title={f.name}
            subtitle={plural("mobile.notes.noteCount", countNotes(f))}
            chevron
            onTap={() => ui().setNotesFolder(f.rel)}
            onLongPress={() => openSheet({ kind: "folderMenu", rel: f.rel })}
          />
        ))}
        {notes.length > 0 && <SectionHeading muted>{t("mobile.notes.notes")}</SectionHeading>}
        {list.visible.map((n) => noteRow(n.rel, n.rel))}
        {list.sentinel}
        {folders.length === 0 && notes.length === 0 && <EmptyState title={t("mobile.notes.emptyTitle")} body={t("mobile.notes.emptyBody")} />}
        {!folderRel && (
          <Row icon={<IconTrash {...iconProps} />} title={t("mobile.notes.recentlyDeleted")} chevron onTap={() => openDialog("trash")} />
        )}
      </ScrollList>
    </>
  );
}
