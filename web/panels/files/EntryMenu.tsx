import { useEffect, useLayoutEffect, useRef, type KeyboardEvent } from "react";
import { commands } from "../../app/core/commands";
import { useI18n } from "../../app/i18n/useI18n";
import { createFolder, createNote, duplicateNote } from "../../app/actions/entries";
import { revealLabel } from "../../app/stores/platformInfo";
import { useConfigStore } from "../../app/stores/configStore";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import type { TreeNode } from "../../app/stores/notesStore";
import { TopLayer, useViewClamp } from "../../app/ui/TopLayer";
import { homeCards } from "./homeCards";

export interface MenuItem {
  label: string;
  danger?: boolean;
  divider?: boolean;
  run: () => void | Promise<unknown>;
}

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

const divider: MenuItem = { label: "", divider: true, run: () => undefined };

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
  const { node, selection } = props;
  const pinned = useConfigStore((s) => s.config.ui.pinnedNotes);
  const multiple = selection.length > 1 && selection.includes(node.rel);
  const count = selection.length;
  const setPinned = (list: string[]) => useConfigStore.getState().setUi({ pinnedNotes: list });
  const items: MenuItem[] = [];

  if (node.kind === "folder") {
    const inFolder = (create: () => Promise<string | null>) => async () => {
      useInterfaceStore.getState().expandFolder(node.rel);
      const rel = await create();
      if (rel) props.onCreated(rel);
    };
    items.push(
      { label: t("files.newNoteHere"), run: inFolder(() => createNote(node.rel)) },
      { label: t("files.newHandwritingHere"), run: inFolder(() => createNote(node.rel, "Handwriting")) },
      { label: t("files.newSubfolder"), run: inFolder(() => createFolder(node.rel)) },
    );
  } else if (multiple) {
    const notes = selection.filter((r) => /\.md$/i.test(r));
    items.push(
      {
        label: t("files.pinMany", { count }),
        run: () => {
          setPinned([...pinned, ...notes.filter((r) => !pinned.includes(r))]);
          addToast({ title: t("files.pinnedMany", { count: notes.length }), variant: "success" });
        },
      },
      {
        label: t("files.addCards", { count }),
        run: () => {
          notes.forEach((rel) => homeCards.pin(rel));
          addToast({ title: t("files.addedCards", { count: notes.length }), variant: "success" });
        },
      },
      { label: t("files.duplicate"), run: () => duplicateNote(node.rel) },
    );
  } else {
    const isPinned = pinned.includes(node.rel);
    const name = node.name.replace(/\.md$/i, "");
    items.push(
      {
        label: isPinned ? t("files.unpin") : t("files.pin"),
        run: () => {
          setPinned(isPinned ? pinned.filter((r) => r !== node.rel) : [...pinned, node.rel]);
          addToast({ title: isPinned ? t("files.unpinned") : t("files.pinned"), variant: "success" });
        },
      },
      homeCards.has(node.rel)
        ? { label: t("files.removeCard"), run: () => homeCards.remove(node.rel) }
        : {
            label: t("files.showCard"),
            run: () => {
              homeCards.pin(node.rel, 0);
              addToast({ title: t("files.cardAdded"), description: t("files.cardAddedDesc", { name }), variant: "success" });
            },
          },
      { label: t("files.duplicate"), run: () => duplicateNote(node.rel) },
    );
  }
  items.push(
    { label: t("files.rename"), run: props.onRename },
    { label: t("files.moveTo"), run: () => useInterfaceStore.getState().setMoveToRel(node.rel) },
    {
      label: revealLabel(),
      run: () => commands.entryReveal(node.rel).catch(() => undefined),
    },
    divider,
    multiple
      ? { label: t("files.deleteMany", { count }), danger: true, run: props.onDeleteSelected }
      : { label: t("files.delete"), danger: true, run: props.onDelete },
  );
  return <PopupMenu label={t("files.actionsFor", { name: node.name })} x={props.x} y={props.y} items={items} onClose={props.onClose} closeOnScroll />;
}
