import { IconChevronDown, IconClock } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/useI18n";
import { openNote } from "../../actions/openNote";
import { useConfigStore } from "../../stores/configStore";
import { useNotesStore } from "../../stores/notesStore";

/** A recent entry as shown: the file name without ".md" (any case) and its folder. */
export function recentEntryParts(rel: string): { name: string; folder: string } {
  const cut = rel.lastIndexOf("/");
  const file = cut < 0 ? rel : rel.slice(cut + 1);
  return { name: file.replace(/\.md$/i, ""), folder: cut < 0 ? "" : rel.slice(0, cut) };
}

export function RecentMenu() {
  const { t } = useI18n();
  const recent = useConfigStore((s) => s.config.ui.recentNotes);
  const active = useNotesStore((s) => s.activeRel);
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node) && !button.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("mousedown", onPress);
    return () => window.removeEventListener("mousedown", onPress);
  }, [open]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const focus = (i: number) => items[(i + items.length) % items.length]?.focus();
    if (event.key === "Escape") close();
    else if (event.key === "ArrowDown") focus(at < 0 ? 0 : at + 1);
    else if (event.key === "ArrowUp") focus(at < 0 ? items.length - 1 : at - 1);
    else if (event.key === "Home") focus(0);
    else if (event.key === "End") focus(items.length - 1);
    else return;
    event.preventDefault();
  };

  return (
    <div className="qm-recent" onKeyDown={open ? onKeyDown : undefined}>
      <button
        ref={button}
        type="button"
        className="qm-tb-btn qm-recent__button"
        title={t("shell.recent.title")}
        aria-label={t("shell.recent.title")}
        aria-expanded={open}
        aria-haspopup="menu"
        onClick={() => setOpen(!open)}
      >
        <IconClock size={15} stroke={1.6} />
        <span>{t("shell.recent.button")}</span>
        <IconChevronDown size={12} className={open ? "qm-flip" : undefined} />
      </button>
      {open && (
        <div ref={menu} className="qm-menu qm-recent__menu" role="menu" aria-label={t("shell.recent.title")}>
          <div className="qm-menu__header">
            {t("shell.recent.title")} <span className="qm-muted">{recent.length}</span>
          </div>
          {recent.length === 0 && <div className="qm-menu__empty">{t("shell.recent.empty")}</div>}
          {recent.map((rel) => {
            const { name, folder } = recentEntryParts(rel);
            return (
              <button
                key={rel}
                type="button"
                role="menuitem"
                className={`qm-menu__item${rel === active ? " qm-menu__item--active" : ""}`}
                onClick={() => {
                  close();
                  void openNote(rel);
                }}
              >
                <span className="qm-menu__title">{name}</span>
                {folder && <span className="qm-menu__sub">{folder}</span>}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
