import { IconCheck, IconFolder, IconSearch } from "@tabler/icons-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../i18n/useI18n";
import { moveEntry } from "../actions/entries";
import { addToast } from "../stores/interfaceStore";
import { useNotesStore } from "../stores/notesStore";
import { Modal } from "./Modal";
import { filterDestinations, moveDestinations, moveEntryInfo, stepHighlight, type MoveDestination } from "./moveTargets";
import "./moveTo.css";

export interface MoveToModalProps {
  isOpen: boolean;
  rel: string | null;
  onClose(): void;
}

/** Moves one note or folder into a folder picked from a filterable list of the vault's folders. */
export default function MoveToModal({ isOpen, rel, onClose }: MoveToModalProps) {
  if (!isOpen || !rel) return null;
  return <OpenMoveTo rel={rel} onClose={onClose} />;
}

function OpenMoveTo({ rel, onClose }: { rel: string; onClose(): void }) {
  const { t } = useI18n();
  const tree = useNotesStore((s) => s.tree);
  const info = moveEntryInfo(rel);
  const [text, setText] = useState("");
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const all = useMemo(() => moveDestinations(tree, rel, t("moveTo.topLevel")), [tree, rel, t]);
  const shown = useMemo(() => filterDestinations(all, text), [all, text]);

  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => {
    list.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [highlight]);

  const choose = async (dest: MoveDestination) => {
    if (dest.rel === info.parent) return onClose();
    onClose();
    if (await moveEntry(rel, dest.rel)) {
      addToast({
        title: dest.rel === "" ? t("moveTo.movedTop", { name: info.name }) : t("moveTo.moved", { name: info.name, dest: dest.rel }),
        variant: "success",
      });
    }
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((h) => stepHighlight(h, e.key === "ArrowDown" ? 1 : -1, shown.length));
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (shown[highlight]) void choose(shown[highlight]);
    }
  };

  return (
    <Modal isOpen onClose={onClose} title={`${t("moveTo.title")} — ${info.name}`} maxWidth={460} className="qm-move-to">
      <div onKeyDown={onKeyDown}>
        <label className="qm-move-to__search">
          <IconSearch size={14} aria-hidden />
          <input
            ref={input}
            value={text}
            placeholder={t("moveTo.findFolder")}
            aria-label={t("moveTo.findFolder")}
            aria-controls="qm-move-to-list"
            onChange={(e) => {
              setText(e.target.value);
              setHighlight(0);
            }}
          />
        </label>
        <div ref={list} id="qm-move-to-list" className="qm-move-to__list" role="listbox" aria-label={t("moveTo.title")}>
          {shown.length === 0 ? (
            <p className="qm-muted qm-move-to__empty">{t("moveTo.noFolders")}</p>
          ) : (
            shown.map((dest, index) => {
              const current = dest.rel === info.parent;
              return (
                <button
                  key={dest.rel || "/"}
                  type="button"
                  role="option"
                  data-index={index}
                  data-rel={dest.rel}
                  aria-selected={index === highlight}
                  className={`qm-move-to__row${index === highlight ? " is-active" : ""}${current ? " is-current" : ""}`}
                  style={{ paddingLeft: 10 + 14 * dest.depth }}
                  onMouseEnter={() => setHighlight(index)}
                  onClick={() => void choose(dest)}
                >
                  <IconFolder size={14} aria-hidden />
                  <span className="qm-move-to__name">{dest.name}</span>
                  {current && (
                    <span className="qm-move-to__current">
                      <IconCheck size={12} aria-hidden />
                      {t("moveTo.current")}
                    </span>
                  )}
                </button>
              );
            })
          )}
        </div>
      </div>
    </Modal>
  );
}
