import { IconPin, IconPinnedOff } from "@tabler/icons-react";
import { useCallback, useState } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { NoteIcon } from "../../app/icons/NoteIcon";
import { noteIcon } from "../../app/icons/sigils";
import { splitFrontmatter } from "../../editor/frontmatter";
import { createFolder, createNote } from "../../app/actions/entries";
import { openNote } from "../../app/actions/openNote";
import { useConfigStore } from "../../app/stores/configStore";
import { useIndexStore } from "../../app/stores/indexStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useNotesStore, type TreeNode } from "../../app/stores/notesStore";
import { SearchField, SearchResults } from "../search";
import { PopupMenu } from "./EntryMenu";
import { FileTree } from "./FileTree";
import "./files.css";

export const noteDragTypes = ["application/x-korvane-note", "application/x-korvane-tab", "text/plain"] as const;

function allFolders(node: TreeNode | null, out: string[] = []): string[] {
  for (const child of node?.children ?? []) {
    if (child.kind === "folder") {
      out.push(child.rel);
      allFolders(child, out);
    }
  }
  return out;
}

function PinnedNotes() {
  const { t } = useI18n();
  const pinned = useConfigStore((s) => s.config.ui.pinnedNotes);
  const activeRel = useNotesStore((s) => s.activeRel);
  const activeData = useNotesStore((s) => s.activeData);
  const cache = useNotesStore((s) => s.notesCache);
  const notesMap = useIndexStore((s) => s.notesMap);
  if (pinned.length === 0) return null;
  const iconOf = (rel: string) => {
    if (rel === activeRel) return noteIcon(activeData);
    const text = cache.get(rel);
    return text !== undefined ? noteIcon(splitFrontmatter(text).data) : (notesMap.get(rel)?.icon ?? null);
  };
  return (
    <section className="qm-pinned" aria-label={t("files.pinnedLabel")}>
      <div className="qm-pinned-label">
        <IconPin size={12} aria-hidden />
        {t("files.pinnedLabel")}
      </div>
      {pinned.map((rel) => (
        <div
          key={rel}
          role="button"
          tabIndex={0}
          className={`qm-pinned-row${rel === activeRel ? " is-active" : ""}`}
          draggable
          onDragStart={(e) => {
            for (const type of noteDragTypes) e.dataTransfer.setData(type, rel);
            e.dataTransfer.effectAllowed = "copyMove";
          }}
          onClick={() => void openNote(rel)}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              void openNote(rel);
            }
          }}
        >
          <NoteIcon value={iconOf(rel)} size="sm" active={rel === activeRel} />
          <span className="qm-pinned-name">{(rel.split("/").pop() ?? rel).replace(/\.md$/i, "")}</span>
          <button
            type="button"
            className="qm-pinned-unpin"
            title={t("files.unpin")}
            aria-label={t("files.unpin")}
            onClick={(e) => {
              e.stopPropagation();
              useConfigStore.getState().setUi({ pinnedNotes: pinned.filter((r) => r !== rel) });
            }}
          >
            <IconPinnedOff size={13} aria-hidden />
          </button>
        </div>
      ))}
      <div className="qm-pinned-divider" />
    </section>
  );
}

/** The Files section: search results while searching, else pinned notes and the file tree. */
export function FilesPanel() {
  const { t } = useI18n();
  const query = useInterfaceStore((s) => s.searchQuery);
  const searching = query !== "";
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [renameRequest, setRenameRequest] = useState<string | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const handled = useCallback(() => setRenameRequest(null), []);

  const items = [
    { label: t("files.newNoteRoot"), run: () => createNote("") },
    { label: t("files.newFolderRoot"), run: async () => setRenameRequest(await createFolder("")) },
    { label: "", divider: true, run: () => undefined },
    { label: t("files.expandAll"), run: () => useInterfaceStore.getState().setExpandedFolders(allFolders(useNotesStore.getState().tree)) },
    { label: t("files.collapseAll"), run: () => useInterfaceStore.getState().setExpandedFolders([]) },
    { label: "", divider: true, run: () => undefined },
    { label: t("files.refreshTree"), run: () => useIndexStore.getState().refresh() },
  ];

  return (
    <div className="qm-files-panel">
      <SearchField />
      <div
        className="qm-files-scroll"
        data-tree-scroll-container="true"
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu({ x: e.clientX, y: e.clientY });
        }}
      >
        {searching ? (
          <SearchResults query={query} />
        ) : (
          <>
            <PinnedNotes />
            <FileTree renameRequest={renameRequest} onRenameHandled={handled} />
          </>
        )}
      </div>
      {menu && <PopupMenu label={t("files.panelMenu")} x={menu.x} y={menu.y} items={items} onClose={closeMenu} />}
    </div>
  );
}
