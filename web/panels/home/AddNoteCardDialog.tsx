import { IconCheck, IconX } from "@tabler/icons-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { formatLastEdited, translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { NoteIcon } from "../../app/icons/NoteIcon";
import { undoableLayoutChange, useLayoutStore } from "../../app/stores/layoutStore";
import { noteCardId } from "../../app/model/sections";
import { modalStack } from "../../app/stores/modalStack";
import { useIndexStore } from "../../app/stores/indexStore";
import { addToast } from "../../app/stores/interfaceStore";
import { useNotesStore, type TreeNode } from "../../app/stores/notesStore";
import { candidatesFrom, onHome, searchCandidates, type NoteCandidate } from "../../app/model/homeRules";

const dialogId = "home-add-note-card";
const pageSize = 36;

function treeNotes(node: TreeNode | null | undefined, out: string[] = []): string[] {
  if (!node) return out;
  if (node.kind === "note") out.push(node.rel);
  for (const child of node.children ?? []) treeNotes(child, out);
  return out;
}

/** Picks any note of the vault to show on Home as a card, or takes a card off again. */
export function AddNoteCardDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const notes = useIndexStore((s) => s.notes);
  const tree = useNotesStore((s) => s.tree);
  const sections = useLayoutStore((s) => s.sections);
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const [shown, setShown] = useState(pageSize);
  const list = useRef<HTMLUListElement>(null);

  const rows = useMemo(() => searchCandidates(candidatesFrom(notes, notes.length ? [] : treeNotes(tree)), query), [notes, tree, query]);
  const visible = rows.slice(0, shown);

  useEffect(() => {
    modalStack.push(dialogId);
    modalStack.setCloseHandler(dialogId, onClose);
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !modalStack.isTop(dialogId)) return;
      e.stopPropagation();
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      modalStack.remove(dialogId);
    };
  }, [onClose]);
  useEffect(() => {
    list.current?.querySelector<HTMLElement>(`[data-index="${active}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const choose = (row: NoteCandidate) => {
    const layout = useLayoutStore.getState();
    if (onHome(layout.sections, noteCardId(row.rel))) {
      undoableLayoutChange(translate("home.selectNote.cardRemoved"), () => layout.removeSection(noteCardId(row.rel)));
      return;
    }
    layout.pinNoteToHome(row.rel);
    addToast({ title: translate("home.selectNote.cardAdded"), description: translate("home.selectNote.cardAddedDesc", { title: row.title }), variant: "success" });
    onClose();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (rows.length === 0) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = (active + (e.key === "ArrowDown" ? 1 : -1) + Math.min(rows.length, shown)) % Math.min(rows.length, shown);
      setActive(next);
    } else if (e.key === "Enter") {
      e.preventDefault();
      const row = visible[active];
      if (row) choose(row);
    }
  };

  return (
    <div className="qm-scrim" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="qm-dialog qm-home-picker" role="dialog" aria-modal="true" aria-label={t("home.selectNote.title")} style={{ width: 540 }}>
        <h2>{t("home.selectNote.title")}</h2>
        <input
          className="qm-home-picker__search"
          autoFocus
          value={query}
          role="combobox"
          aria-expanded
          aria-controls="qm-home-picker-list"
          placeholder={t("home.selectNote.placeholder")}
          aria-label={t("home.selectNote.searchAria")}
          onChange={(e) => {
            setQuery(e.target.value);
            setActive(0);
            setShown(pageSize);
          }}
          onKeyDown={onKeyDown}
        />
        {rows.length === 0 ? (
          <p className="qm-muted qm-home-picker__empty">{query.trim() ? t("home.selectNote.noMatch", { query: query.trim() }) : t("home.selectNote.noNotes")}</p>
        ) : (
          <ul
            ref={list}
            id="qm-home-picker-list"
            className="qm-home-picker__list"
            role="listbox"
            onScroll={(e) => {
              const el = e.currentTarget;
              if (el.scrollTop + el.clientHeight > el.scrollHeight - 200 && shown < rows.length) setShown(shown + pageSize);
            }}
          >
            {visible.map((row, i) => {
              const isOn = sections.some((s) => s.id === noteCardId(row.rel) && s.panel === "home");
              return (
                <li
                  key={row.rel}
                  data-index={i}
                  role="option"
                  aria-selected={i === active}
                  className={`qm-home-picker__row${i === active ? " is-active" : ""}`}
                  onMouseEnter={() => setActive(i)}
                  onClick={() => choose(row)}
                >
                  <NoteIcon value={row.icon ?? undefined} size="sm" />
                  <span className="qm-home-picker__title">{row.title}</span>
                  {row.folder && <span className="qm-muted qm-home-picker__folder">{row.folder}/</span>}
                  <span className="qm-spacer" />
                  {row.updatedMs !== null && <span className="qm-muted qm-home-picker__time">{formatLastEdited(row.updatedMs)}</span>}
                  {isOn ? (
                    <>
                      <span className="qm-home-picker__on">
                        <IconCheck size={12} /> {t("home.selectNote.onHome")}
                      </span>
                      <span className="qm-icon-btn" title={t("home.selectNote.removeCard")} aria-label={t("home.selectNote.removeCard")}>
                        <IconX size={12} />
                      </span>
                    </>
                  ) : (
                    <span className="qm-home-picker__add">{t("home.selectNote.add")}</span>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </div>
  );
}
