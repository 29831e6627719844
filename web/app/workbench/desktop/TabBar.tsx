import { IconColumns2, IconDots, IconFileText, IconHistory, IconHome, IconListTree, IconPin, IconPinnedOff, IconPlus, IconX } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/useI18n";
import { translate } from "../../i18n/translate";
import { createNote, deleteEntry, duplicateNote, renameEntry } from "../../actions/entries";
import { noteLabel, noteName } from "../../model/noteText";
import { closeNote } from "../../actions/openNote";
import { useConfigStore } from "../../stores/configStore";
import { addToast, useInterfaceStore } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { useTabsStore } from "../../stores/tabsStore";
import { TopLayer, useViewClamp } from "../../ui/TopLayer";
import { removeNoteCardWithUndo, useLayoutStore } from "../../stores/layoutStore";
import { noteExportActions } from "../../actions/noteActions";
import { noteCardId } from "../../model/sections";
import { panelFor } from "../../ui/panelRegistry";
import { commands } from "../../core/commands";
import { errorText } from "../../core/appError";
import { NoteIcon } from "../../icons/NoteIcon";
import { useNoteIconOf } from "../../icons/useNoteIconOf";
import { editNote } from "../../actions/saving";
import { pickEmoji } from "../../ui/emojiPick";
import { revealLabel } from "../../stores/platformInfo";
import { setFrontmatterValue } from "../../../editor/frontmatter";
import { tabDragType } from "../../model/dragTypes";
import { openDialog } from "../../ui/dialogRegistry";

const badName = /[\\/:*?"<>|\u0000-\u001f]/;

/** The file name a tab rename asks for, or the message that refuses it. */
export function tabRenameTarget(input: string, current: string): { name: string } | { error: string } | null {
  const name = input.trim();
  if (name === "" || name === current) return null;
  if (badName.test(name) || name === "." || name === ".." || name.endsWith(".") || name.endsWith(" ")) {
    return { error: translate("tabs.invalidTitle") };
  }
  return { name: `${name}.md` };
}

function togglePin(rel: string): void {
  const config = useConfigStore.getState();
  const pinned = config.config.ui.pinnedNotes;
  const on = pinned.includes(rel);
  config.setUi({ pinnedNotes: on ? pinned.filter((r) => r !== rel) : [rel, ...pinned] });
  addToast({ title: translate(on ? "tabs.unpinned" : "tabs.pinned"), variant: "success" });
}

function confirmDelete(rel: string): void {
  useInterfaceStore.getState().setConfirm({
    title: translate("tabs.deleteTitle", { name: noteName(rel) }),
    body: translate("tabs.deleteBody"),
    confirmLabel: translate("tabs.deleteConfirm"),
    destructive: true,
    onConfirm: () => deleteEntry(rel),
  });
}

async function copyPath(rel: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(rel);
    addToast({ title: translate("tabs.copiedPath"), variant: "success" });
  } catch (error) {
    addToast({ title: translate("tabs.copyPathFailed"), description: String(error), variant: "danger" });
  }
}

/** Where the focus goes from tab `index` of `count` on an arrow key, Home or End; null for other keys. */
export function tabKeyTarget(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  if (key === "ArrowRight") return (index + 1) % count;
  if (key === "ArrowLeft") return (index - 1 + count) % count;
  return null;
}

/** Asks for a note's icon and writes it to the note's front matter. */
async function changeNoteIcon(rel: string, current: string | null, anchor: HTMLElement | null): Promise<void> {
  const chosen = await pickEmoji(translate("tabs.selectNoteIcon"), anchor, current);
  if (chosen === undefined) return;
  try {
    await editNote(rel, (text) => setFrontmatterValue(text, "icon", chosen));
  } catch (error) {
    addToast({ title: translate("tabs.iconFailed"), description: errorText(error, translate), variant: "danger" });
  }
}

async function goHome(): Promise<void> {
  useInterfaceStore.getState().setPrefsTabActive(false);
  await closeNote({ keepTab: true });
}

interface MenuItem {
  label: string;
  run: () => void;
  danger?: boolean;
}

/** A menu at the pointer, kept inside the window, that closes on any click or Escape. */
function ContextMenu({ x, y, items, label, onClose }: { x: number; y: number; items: (MenuItem | "divider")[]; label: string; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
    const close = () => onClose();
    window.addEventListener("click", close);
    window.addEventListener("qm-close-context-menus", close);
    return () => {
      window.removeEventListener("click", close);
      window.removeEventListener("qm-close-context-menus", close);
    };
  }, [onClose]);
  const place = useViewClamp(ref, { x, y });
  const onKeyDown = (event: React.KeyboardEvent) => {
    const buttons = [...(ref.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const focus = (i: number) => buttons[(i + buttons.length) % buttons.length]?.focus();
    if (event.key === "Escape") onClose();
    else if (event.key === "ArrowDown") focus(at + 1);
    else if (event.key === "ArrowUp") focus(at - 1);
    else if (event.key === "Home") focus(0);
    else if (event.key === "End") focus(buttons.length - 1);
    else return;
    event.preventDefault();
  };
  return (
    <TopLayer>
    <div ref={ref} className="qm-menu qm-context-menu" role="menu" aria-label={label} style={place} onKeyDown={onKeyDown}>
      {items.map((item, i) =>
        item === "divider" ? (
          <div key={i} className="qm-menu__divider" role="separator" />
        ) : (
          <button key={i} type="button" role="menuitem" className={`qm-menu__item${item.danger ? " qm-menu__item--danger" : ""}`} onClick={() => { onClose(); item.run(); }}>
            {item.label}
          </button>
        ),
      )}
    </div>
    </TopLayer>
  );
}

function Tab({ rel, active, focusable, dirty, icon, onMenu }: { rel: string; active: boolean; focusable: boolean; dirty: boolean; icon: string | null; onMenu: (rel: string, x: number, y: number) => void }) {
  const { t } = useI18n();
  // Renaming edits the file name; the tab shows the note's label (a daily note's date).
  const name = noteName(rel);
  const label = noteLabel(rel);
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState(name);
  const [error, setError] = useState<string | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const [dragging, setDragging] = useState(false);
  const tabs = useTabsStore.getState;

  const commit = async () => {
    const target = tabRenameTarget(draft, name);
    if (target === null) return setRenaming(false);
    if ("error" in target) return setError(target.error);
    setRenaming(false);
    try {
      await renameEntry(rel, target.name);
      addToast({ title: translate("tabs.renamed", { name: target.name.slice(0, -3) }), variant: "success" });
    } catch {
      // renameEntry has said why.
    }
  };
  const startRename = () => {
    setDraft(name);
    setError(null);
    setRenaming(true);
  };

  if (renaming) {
    return (
      <div className="qm-tab qm-tab--renaming" role="tab" aria-selected={active}>
        <input
          autoFocus
          className={`qm-tab__input${error ? " qm-tab__input--invalid" : ""}`}
          value={draft}
          title={error ?? undefined}
          aria-invalid={error !== null}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => {
            setDraft(e.target.value);
            setError(null);
          }}
          onBlur={() => void commit()}
          onKeyDown={(e) => {
            if (e.key === "Enter") void commit();
            if (e.key === "Escape") setRenaming(false);
          }}
        />
      </div>
    );
  }
  return (
    <div
      className={`qm-tab${active ? " qm-tab--active" : ""}${dragOver ? " qm-tab--drop" : ""}${dragging ? " qm-tab--dragging" : ""}${dirty ? " qm-tab--dirty" : ""}`}
      role="tab"
      aria-selected={active}
      // The tab is named by its note alone, not by the icon and close buttons inside it.
      aria-label={label}
      tabIndex={focusable ? 0 : -1}
      data-rel={rel}
      title={t("tabs.renameHint", { name: label })}
      draggable
      onClick={() => void tabs().openTab(rel)}
      onDoubleClick={startRename}
      onMouseDown={(e) => {
        if (e.button === 1) {
          e.preventDefault();
          void tabs().closeTab(rel, "primary");
        }
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(rel, e.clientX, e.clientY);
      }}
      onKeyDown={(e) => {
        if (e.key === "F2") startRename();
        else if (e.key === "Enter" || e.key === " ") void tabs().openTab(rel);
        else return;
        e.preventDefault();
      }}
      onDragStart={(e) => {
        e.dataTransfer.setData("text/plain", rel);
        e.dataTransfer.setData(tabDragType, rel);
        setDragging(true);
      }}
      onDragEnd={() => setDragging(false)}
      onDragOver={(e) => {
        if (!e.dataTransfer.types.includes(tabDragType)) return;
        e.preventDefault();
        setDragOver(true);
      }}
      onDragLeave={() => setDragOver(false)}
      onDrop={(e) => {
        setDragOver(false);
        const dragged = e.dataTransfer.getData(tabDragType);
        if (!dragged) return;
        e.preventDefault();
        tabs().reorderTabs(dragged, rel);
      }}
    >
      <button
        type="button"
        className="qm-tab__icon"
        title={t("tabs.selectNoteIcon")}
        aria-label={t("tabs.selectNoteIcon")}
        tabIndex={-1}
        draggable={false}
        onClick={(e) => {
          e.stopPropagation();
          void changeNoteIcon(rel, icon, e.currentTarget);
        }}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <NoteIcon value={icon} size="sm" active={active} fallback={<IconFileText size={14} stroke={1.6} />} />
      </button>
      <span className="qm-tab__name">{label}</span>
      {dirty && <span className="qm-tab__dot" aria-hidden />}
      <button
        type="button"
        className="qm-tab__close"
        title={t("tabs.closeTitle")}
        aria-label={t("tabs.closeAria", { name: label })}
        tabIndex={-1}
        onClick={(e) => {
          e.stopPropagation();
          void tabs().closeTab(rel, "primary");
        }}
      >
        <IconX size={12} stroke={2} />
      </button>
    </div>
  );
}

export function TabBar() {
  const { t } = useI18n();
  const tabs = useTabsStore((s) => s.tabs);
  const activeTab = useTabsStore((s) => s.activeTab);
  const splitActive = useTabsStore((s) => s.splitActive);
  const activeRel = useNotesStore((s) => s.activeRel);
  const isDirty = useNotesStore((s) => s.isDirty);
  const pinned = useConfigStore((s) => s.config.ui.pinnedNotes);
  const newTabAction = useConfigStore((s) => s.config.behavior.newTabAction);
  const outlineOpen = useInterfaceStore((s) => s.outlineOpen);
  const prefsActive = useInterfaceStore((s) => s.prefsTabActive && s.settingsTab !== null);
  const sections = useLayoutStore((s) => s.sections);
  const [menu, setMenu] = useState<null | { rel: string; x: number; y: number; kind: "tab" | "actions" }>(null);
  const list = useRef<HTMLDivElement>(null);
  const iconOf = useNoteIconOf();

  const shown = tabs.length > 0 ? tabs : activeRel ? [activeRel] : [];
  useEffect(() => {
    list.current?.querySelector<HTMLElement>("[aria-selected=true]")?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeTab, tabs.length]);

  const openMenu = (rel: string, x: number, y: number) => {
    window.dispatchEvent(new Event("qm-close-context-menus"));
    setMenu({ rel, x, y, kind: "tab" });
  };

  const tabItems = (rel: string): (MenuItem | "divider")[] => {
    const isPinned = pinned.includes(rel);
    const onHome = sections.some((s) => s.id === noteCardId(rel));
    const store = useTabsStore.getState();
    const layout = useLayoutStore.getState();
    return [
      { label: t("tabs.menu.rename"), run: () => list.current?.querySelector<HTMLElement>(`[data-rel="${CSS.escape(rel)}"]`)?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })) },
      {
        label: t("tabs.menu.changeIcon"),
        run: () => void changeNoteIcon(rel, iconOf(rel), list.current?.querySelector<HTMLElement>(`[data-rel="${CSS.escape(rel)}"] .qm-tab__icon`) ?? null),
      },
      "divider",
      { label: t(isPinned ? "tabs.menu.unpin" : "tabs.menu.pin"), run: () => togglePin(rel) },
      { label: t("tabs.menu.openToSide"), run: () => void store.openTab(rel, "secondary").then((ok) => ok && store.setSplitActive(true)) },
      { label: t(onHome ? "tabs.menu.removeFromHome" : "tabs.menu.showOnHome"), run: () => (onHome ? removeNoteCardWithUndo(rel, translate("home.widget.noteCardRemoved")) : layout.pinNoteToHome(rel, 0)) },
      { label: t("tabs.menu.copyPath"), run: () => void copyPath(rel) },
      { label: t("tabs.menu.duplicate"), run: () => void duplicateNote(rel) },
      "divider",
      { label: t("tabs.menu.close"), run: () => void store.closeTab(rel, "primary") },
      { label: t("tabs.menu.closeOthers"), run: () => void store.closeOtherTabs(rel) },
      { label: t("tabs.menu.closeRight"), run: () => void store.closeTabsToRight(rel) },
      "divider",
      { label: t("tabs.menu.delete"), run: () => confirmDelete(rel), danger: true },
    ];
  };
  const actionItems = (rel: string): (MenuItem | "divider")[] => [
    ...noteExportActions(),
    "divider",
    { label: t("tabs.copyRelativePath"), run: () => void copyPath(rel) },
    { label: t("tabs.duplicate"), run: () => void duplicateNote(rel) },
    // Revealing is fire-and-forget: a file manager that does not answer is not worth a message.
    { label: revealLabel(), run: () => void commands.entryReveal(rel).catch(() => undefined) },
    "divider",
    { label: t("tabs.deleteNote"), run: () => confirmDelete(rel), danger: true },
  ];

  const isPinned = activeRel !== null && pinned.includes(activeRel);
  return (
    <div className="qm-tabbar" data-drop-prefs="tab">
      <button type="button" className={`qm-tb-btn qm-tabbar__home${activeRel === null ? " qm-tb-btn--on" : ""}`} title={t("tabs.home")} aria-label={t("tabs.home")} onClick={() => void goHome()}>
        <IconHome size={15} stroke={1.6} />
      </button>
      <div
        ref={list}
        className="qm-tabbar__list"
        role="tablist"
        aria-label={t("tabs.listAria")}
        onKeyDown={(e) => {
          const tabs = [...e.currentTarget.querySelectorAll<HTMLElement>("[role=tab]")];
          const at = tabs.indexOf(e.target as HTMLElement);
          if (at < 0) return;
          const next = tabKeyTarget(e.key, at, tabs.length);
          if (next === null) return;
          e.preventDefault();
          tabs[next].focus();
        }}
        onWheel={(e) => {
          const el = e.currentTarget;
          if (el.scrollWidth > el.clientWidth && Math.abs(e.deltaY) > Math.abs(e.deltaX)) el.scrollLeft += e.deltaY;
        }}
      >
        {shown.map((rel, i) => {
          const active = rel === activeRel && !prefsActive;
          // Only the selected tab, or the first when none is, takes the focus by Tab.
          const focusable = active || (i === 0 && !shown.some((r) => r === activeRel && !prefsActive));
          return <Tab key={rel} rel={rel} active={active} focusable={focusable} dirty={rel === activeRel && isDirty} icon={iconOf(rel)} onMenu={openMenu} />;
        })}
        {panelFor("preferences")?.tab?.()}
        <button
          type="button"
          className="qm-tb-btn qm-tabbar__new"
          title={t(newTabAction === "new_note" ? "tabs.newNote" : "tabs.newTab")}
          aria-label={t(newTabAction === "new_note" ? "tabs.newNote" : "tabs.newTab")}
          onClick={() => void (newTabAction === "new_note" ? createNote() : goHome())}
        >
          <IconPlus size={14} stroke={1.8} />
        </button>
      </div>
      {activeRel && (
        <div className="qm-tabbar__actions">
          <button type="button" className="qm-tb-btn" title={t(isPinned ? "tabs.unpin" : "tabs.pin")} aria-label={t(isPinned ? "tabs.unpin" : "tabs.pin")} onClick={() => togglePin(activeRel)}>
            {isPinned ? <IconPinnedOff size={15} stroke={1.6} /> : <IconPin size={15} stroke={1.6} />}
          </button>
          <button type="button" className="qm-tb-btn" title={t("tabs.versionHistory")} aria-label={t("tabs.versionHistory")} onClick={() => openDialog("history")}>
            <IconHistory size={15} stroke={1.6} />
          </button>
          <button type="button" className={`qm-tb-btn${splitActive ? " qm-tb-btn--on" : ""}`} title={t(splitActive ? "tabs.closeSplit" : "tabs.split")} aria-label={t(splitActive ? "tabs.closeSplit" : "tabs.split")} onClick={() => useTabsStore.getState().toggleSplit()}>
            <IconColumns2 size={15} stroke={1.6} />
          </button>
          <button type="button" className={`qm-tb-btn${outlineOpen ? " qm-tb-btn--on" : ""}`} title={t(outlineOpen ? "tabs.closeOutline" : "tabs.outline")} aria-label={t(outlineOpen ? "tabs.closeOutline" : "tabs.outline")} onClick={() => useInterfaceStore.getState().toggleView("outlineOpen")}>
            <IconListTree size={15} stroke={1.6} />
          </button>
          <button
            type="button"
            className="qm-tb-btn"
            title={t("tabs.noteActions")}
            aria-label={t("tabs.noteActions")}
            onClick={(e) => {
              e.stopPropagation();
              const box = e.currentTarget.getBoundingClientRect();
              window.dispatchEvent(new Event("qm-close-context-menus"));
              setMenu({ rel: activeRel, x: box.right - 200, y: box.bottom + 4, kind: "actions" });
            }}
          >
            <IconDots size={15} stroke={1.6} />
          </button>
        </div>
      )}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label={menu.kind === "actions" ? t("tabs.noteActionsMenu") : t("tabs.listAria")}
          items={menu.kind === "actions" ? actionItems(menu.rel) : tabItems(menu.rel)}
          onClose={() => setMenu(null)}
        />
      )}
    </div>
  );
}
