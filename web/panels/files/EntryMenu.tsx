import { useEffect, useLayoutEffect, useRef, type KeyboardEvent } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useConfigStore } from "../../app/stores/configStore";
import type { TreeNode } from "../../app/stores/notesStore";
import { TopLayer, useViewClamp } from "../../app/ui/TopLayer";
import type { EntryAction } from "../../app/ui/contribution";
import { fileEntryActions } from "./entryActions";

export type MenuItem = EntryAction;

/** A small keyboard-driven menu placed at a point and kept inside the window. */
export function PopupMenu(props: { label: string; x: number; y: number; items: MenuItem[]; onClose: (refocus: boolean) => void; closeOnScroll?: boolean }) {
  const { items, onClose } = props;
  const ref = useRef<HTMLDivElement>(null);
  const place = useViewClamp(ref, { x: props.x, y: props.y });
  useLayoutEffect(() => {
    ref.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus({ preventScroll: true });
  }, [props.x, props.y]);
  useEffect(() => {
    const outside = (e: Event) => !ref.current?.contains(e.target as Node) && onClose(false);
    const close = () => onClose(false);
    // A scroll inside the menu is not the page moving away from it.
    const scrolled = (e: Event) => !ref.current?.contains(e.target as Node) && onClose(false);
    window.addEventListener("pointerdown", outside, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    window.addEventListener("qm-close-context-menus", close);
    if (props.closeOnScroll) window.addEventListener("scroll", scrolled, true);
    return () => {
      window.removeEventListener("pointerdown", outside, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
      window.removeEventListener("qm-close-context-menus", close);
      window.removeEventListener("scroll", scrolled, true);
    };
  }, [onClose, props.closeOnScroll]);
  const onKeyDown = (e: KeyboardEvent) => {
    const list = [...(ref.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const i = list.indexOf(document.activeElement as HTMLElement);
    const go = (n: number) => {
      e.preventDefault();
      list[(n + list.length) % list.length]?.focus();
    };
    e.stopPropagation();
    if (e.key === "ArrowDown") go(i + 1);
    else if (e.key === "ArrowUp") go(i - 1);
    else if (e.key === "Home") go(0);
    else if (e.key === "End") go(list.length - 1);
    else if (e.key === "Escape") {
      e.preventDefault();
      onClose(true);
    }
  };
  return (
    <TopLayer>
    <div
      ref={ref}
      className="qm-menu"
      role="menu"
      aria-label={props.label}
      style={place}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
      onClick={(e) => e.stopPropagation()}
    >
      {items.map((item, i) =>
        item.divider ? (
          <div key={i} className="qm-menu-divider" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            className={`qm-menu-item${item.danger ? " is-danger" : ""}`}
            onClick={() => {
              onClose(false);
              void item.run();
            }}
          >
            {item.label}
          </button>
        ),
      )}
    </div>
    </TopLayer>
  );
}

export function EntryMenu(props: {
  node: TreeNode;
  x: number;
  y: number;
  selection: string[];
  onClose: (refocus: boolean) => void;
  onRename: () => void;
  onDelete: () => void;
  onDeleteSelected: () => void;
  onCreated: (rel: string) => void;
}) {
  const { t } = useI18n();
  const pinned = useConfigStore((s) => s.config.ui.pinnedNotes);
  const items = fileEntryActions(props.node, { ...props, pinned, t });
  return <PopupMenu label={t("files.actionsFor", { name: props.node.name })} x={props.x} y={props.y} items={items} onClose={props.onClose} closeOnScroll />;
}
