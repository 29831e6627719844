import { IconFilePlus, IconPencil, IconPlus } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/useI18n";
import { createHandwritingPage, createNote } from "../../actions/entries";
import { fabHoldMs } from "../../model/touchRules";

// The floating button for new notes: a tap writes a note, holding it (or a context-menu press)
// offers a note or a handwriting page.

export function NewNoteButton({ folder }: { folder: string }) {
  const { t } = useI18n();
  const [menu, setMenu] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const held = useRef(false);
  const stop = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stop, []);
  const openMenu = () => {
    held.current = true;
    stop();
    setMenu(true);
  };
  const pick = (action: () => Promise<unknown>) => {
    setMenu(false);
    void action();
  };
  return (
    <>
      {menu && <div className="m-fab-backdrop" onClick={() => setMenu(false)} aria-hidden />}
      {menu && (
        <div className="m-fab-menu" role="menu" aria-label={t("mobile.nav.fabMenu")}>
          <button type="button" role="menuitem" className="m-fab-menu__item" onClick={() => pick(() => createNote(folder))}>
            <IconFilePlus size={20} stroke={1.75} /> {t("mobile.nav.newNote")}
          </button>
          <button type="button" role="menuitem" className="m-fab-menu__item" onClick={() => pick(() => createHandwritingPage(folder))}>
            <IconPencil size={20} stroke={1.75} /> {t("mobile.nav.newHandwritingPage")}
          </button>
        </div>
      )}
      <button
        type="button"
        className="m-fab"
        aria-label={t("mobile.nav.newNote")}
        aria-haspopup="menu"
        aria-expanded={menu}
        onPointerDown={(e) => {
          held.current = false;
          if (e.pointerType === "mouse") return;
          timer.current = setTimeout(openMenu, fabHoldMs);
        }}
        onPointerUp={stop}
        onPointerLeave={stop}
        onPointerCancel={stop}
        onContextMenu={(e) => {
          e.preventDefault();
          openMenu();
        }}
        onClick={() => {
          if (held.current) {
            held.current = false;
            return;
          }
          void createNote(folder);
        }}
      >
        <IconPlus size={24} stroke={1.75} />
      </button>
    </>
  );
}
