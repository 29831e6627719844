import { IconChevronRight, IconFile, IconFolder, IconFolderOpen, IconHome, IconBan, IconLayoutColumns, IconDots } from "@tabler/icons-react";
import { useEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { NoteIcon } from "../../app/icons/NoteIcon";
import { useNoteIconOf } from "../../app/icons/useNoteIconOf";
import { closeNote, openNote } from "../../app/actions/openNote";
import { renameEntry } from "../../app/actions/entries";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { useNotesStore, type TreeNode } from "../../app/stores/notesStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import { clampToView, windowView } from "../../app/ui/placement";
import { EntryMenu } from "./EntryMenu";
import { validateEntryName } from "../../app/model/entryNames";
import { homeCards } from "./homeCards";
import { confirmDeleteMany, confirmDeleteOne, moveInto } from "./treeActions";
import { autoScrollStep, displayName, dropTargetOfMany, treeKeyTarget, visibleTreeRows, type DropResult, type TreeRow } from "../../app/model/treeRules";

export const rowHeight = 28;
const virtualAbove = 50;
const dragThreshold = 5;

interface Drag {
  rels: string[];
  name: string;
  kind: "folder" | "note";
  target: DropResult | null;
  targetRel: string | null;
  overSplit: boolean;
  overHome: boolean;
  x: number;
  y: number;
}

export function FileTree(props: { renameRequest?: string | null; onRenameHandled?: () => void }) {
  const { t } = useI18n();
  const tree = useNotesStore((s) => s.tree);
  const activeRel = useNotesStore((s) => s.activeRel);
  const expanded = useInterfaceStore((s) => s.expandedFolders);
  const rows = useMemo(() => visibleTreeRows(tree, expanded), [tree, expanded]);
  const iconOf = useNoteIconOf();

  const [focusRel, setFocusRel] = useState<string | null>(null);
  const [selection, setSelection] = useState<string[]>([]);
  const anchor = useRef<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ rel: string; x: number; y: number; fromButton?: boolean } | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const justDragged = useRef(false);
  const typeAhead = useRef({ text: "", timer: undefined as ReturnType<typeof setTimeout> | undefined });
  const rootRef = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState({ top: 0, height: 600 });

  useEffect(() => {
    if (props.renameRequest) {
      setRenaming(props.renameRequest);
      props.onRenameHandled?.();
    }
  }, [props.renameRequest, props.onRenameHandled]);
  // A fresh scan of the tree (after any save or outside change) keeps an open menu while its
  // entry is still there; only a menu whose entry went away closes.
  useEffect(() => setMenu((open) => (open && rows.some((r) => r.rel === open.rel) ? open : null)), [rows]);

  const visible = (rel: string | null) => rel !== null && rows.some((r) => r.rel === rel);
  const focus = visible(focusRel) ? focusRel : visible(activeRel) ? activeRel : (rows[0]?.rel ?? null);

  const focusRow = (rel: string | null) => {
    if (!rel) return;
    setFocusRel(rel);
    requestAnimationFrame(() => focusInTree(rootRef.current?.querySelector<HTMLElement>(`[data-tree-rel="${CSS.escape(rel)}"]`)));
  };

  const activate = (row: TreeRow<TreeNode>) => {
    if (row.kind === "folder") useInterfaceStore.getState().toggleFolder(row.rel);
    else void openNote(row.rel);
  };

  const onRowClick = (event: MouseEvent, row: TreeRow<TreeNode>) => {
    event.stopPropagation();
    if (justDragged.current || renaming) return;
    setFocusRel(row.rel);
    const add = event.altKey || event.ctrlKey || event.metaKey;
    if (event.shiftKey) {
      const from = rows.findIndex((r) => r.rel === anchor.current);
      const to = rows.findIndex((r) => r.rel === row.rel);
      if (from < 0) {
        setSelection([row.rel]);
        anchor.current = row.rel;
        return;
      }
      const range = rows.slice(Math.min(from, to), Math.max(from, to) + 1).map((r) => r.rel);
      setSelection(add ? [...new Set([...selection, ...range])] : range);
      return;
    }
    anchor.current = row.rel;
    if (add) {
      setSelection(selection.includes(row.rel) ? selection.filter((r) => r !== row.rel) : [...selection, row.rel]);
      return;
    }
    setSelection([row.rel]);
    activate(row);
  };

  const openMenuAt = (rel: string, x: number, y: number, fromButton = false) => {
    window.dispatchEvent(new CustomEvent("qm-close-context-menus", { detail: {} }));
    const at = clampToView({ x, y }, { width: 190, height: 220 }, windowView(), 0);
    setMenu({ rel, ...at, fromButton });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (renaming || menu) return;
    const from = event.target as HTMLElement;
    if (from.closest("input, textarea, button:not([data-tree-rel])")) return;
    const row = rows.find((r) => r.rel === focus);
    const index = rows.findIndex((r) => r.rel === focus);
    const key = event.key;
    const moveTo = treeKeyTarget(key, focus, rows);
    if (moveTo) {
      event.preventDefault();
      focusRow(moveTo);
      return;
    }
    if (!row) return;
    const ui = useInterfaceStore.getState();
    if (key === "ArrowRight" && row.kind === "folder") {
      event.preventDefault();
      if (!expanded.has(row.rel)) ui.expandFolder(row.rel);
      else if (rows[index + 1]?.parentRel === row.rel) focusRow(rows[index + 1].rel);
    } else if (key === "ArrowLeft") {
      event.preventDefault();
      if (row.kind === "folder" && expanded.has(row.rel)) ui.toggleFolder(row.rel);
      else if (row.parentRel) focusRow(row.parentRel);
    } else if (key === "Enter" || key === " ") {
      event.preventDefault();
      activate(row);
    } else if (key === "F2") {
      event.preventDefault();
      setRenaming(row.rel);
    } else if ((event.ctrlKey || event.metaKey) && key.toLowerCase() === "a") {
      event.preventDefault();
      setSelection(rows.map((r) => r.rel));
    } else if (key === "Delete") {
      event.preventDefault();
      if (selection.length > 1) confirmDeleteMany(selection, () => setSelection([]));
      else confirmDeleteOne(row.rel, row.kind, () => setSelection([]));
    } else if (key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const buffer = typeAhead.current;
      buffer.text += key.toLowerCase();
      clearTimeout(buffer.timer);
      buffer.timer = setTimeout(() => (buffer.text = ""), 500);
      const hit = rows.find((r) => r.name.toLowerCase().startsWith(buffer.text));
      if (hit) focusRow(hit.rel);
    }
  };

  const startDrag = (event: PointerEvent, row: TreeRow<TreeNode>) => {
    if (event.button !== 0 || renaming === row.rel) return;
    const rels = selection.includes(row.rel) && selection.length > 1 ? selection : [row.rel];
    const name = rels.length > 1 ? `${rels.length} items` : displayName(row);
    const x0 = event.clientX;
    const y0 = event.clientY;
    let current: Drag | null = null;
    let frame = 0;
    let expandTimer: ReturnType<typeof setTimeout> | undefined;
    let waitingFor: string | null = null;
    let scrollFrame = 0;
    let scrollStep = 0;
    let pointerY = 0;
    const allNotes = rels.every((r) => /\.md$/i.test(r));
    const scroller = rootRef.current?.closest<HTMLElement>('[data-tree-scroll-container="true"]') ?? null;
    const stepNow = () =>
      scroller
        ? autoScrollStep(pointerY, scroller.getBoundingClientRect(), { top: scroller.scrollTop, height: scroller.scrollHeight, viewHeight: scroller.clientHeight })
        : 0;
    const scrollOnce = () => {
      scrollFrame = 0;
      scrollStep = stepNow();
      if (!scroller || scrollStep === 0) return;
      scroller.scrollTop += scrollStep;
      scrollFrame = requestAnimationFrame(scrollOnce);
    };
    // Near the scroller's top or bottom edge the tree scrolls every frame, even with the pointer
    // held still, until the pointer leaves the band or the end is reached.
    const followEdge = (y: number) => {
      pointerY = y;
      scrollStep = stepNow();
      if (scrollStep !== 0 && !scrollFrame) scrollFrame = requestAnimationFrame(scrollOnce);
    };

    const hover = (type: string, detail: Record<string, unknown>) => window.dispatchEvent(new CustomEvent(type, { detail }));
    const publish = () => {
      frame = 0;
      setDrag(current ? { ...current } : null);
    };
    const move = (e: globalThis.PointerEvent) => {
      if (!current) {
        if (Math.hypot(e.clientX - x0, e.clientY - y0) < dragThreshold) return;
        justDragged.current = true;
        setMenu(null);
        document.body.style.cursor = "grabbing";
        document.body.style.userSelect = "none";
        current = { rels, name, kind: row.kind, target: null, targetRel: null, overSplit: false, overHome: false, x: 0, y: 0 };
      }
      current.x = e.clientX;
      current.y = e.clientY;
      const under = document.elementFromPoint(e.clientX, e.clientY) as HTMLElement | null;
      const split = under?.closest<HTMLElement>('[data-split-editor-zone="true"]');
      const splitBox = split?.getBoundingClientRect();
      current.overSplit = !!(allNotes && split && splitBox && e.clientX >= splitBox.left + splitBox.width / 2);
      hover("qm-split-drag-hover", { active: current.overSplit });
      current.overHome = !!(allNotes && under?.closest('.qm-home, [data-home-grid], [data-tab-home="true"], [data-tab-id="home"]'));
      hover("qm-home-drag-hover", current.overHome ? { active: true, clientX: e.clientX, clientY: e.clientY, rel: rels[0] } : { active: false });
      followEdge(e.clientY);
      const rowEl = under?.closest<HTMLElement>("[data-tree-rel]");
      const rootEl = under?.closest('[data-tree-root-drop="true"]');
      const target = rowEl
        ? dropTargetOfMany(rels, rowEl.dataset.treeRel, rowEl.dataset.treeKind, rowEl.dataset.treeKind === "folder" ? rowEl.dataset.treeName : undefined)
        : rootEl
          ? dropTargetOfMany(rels, "", "root")
          : null;
      current.target = target;
      current.targetRel = rowEl?.dataset.treeRel ?? (rootEl ? "" : null);
      const folder = rowEl?.dataset.treeKind === "folder" && target && !target.isInvalid ? rowEl.dataset.treeRel ?? null : null;
      if (folder !== waitingFor) {
        clearTimeout(expandTimer);
        waitingFor = folder;
        if (folder) expandTimer = setTimeout(() => useInterfaceStore.getState().expandFolder(folder), 500);
      }
      document.body.style.cursor = current.overSplit || current.overHome ? "copy" : target?.isInvalid ? "not-allowed" : "grabbing";
      if (!frame) frame = requestAnimationFrame(publish);
    };
    const end = (commit: boolean, e?: globalThis.PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      window.removeEventListener("blur", cancel);
      window.removeEventListener("keydown", escape, true);
      cancelAnimationFrame(frame);
      cancelAnimationFrame(scrollFrame);
      scrollStep = 0;
      clearTimeout(expandTimer);
      hover("qm-split-drag-hover", { active: false });
      hover("qm-home-drag-hover", { active: false });
      document.body.style.cursor = "";
      document.body.style.userSelect = "";
      const done = current;
      current = null;
      setDrag(null);
      setTimeout(() => (justDragged.current = false), 80);
      if (commit && done) void drop(done, e);
    };
    const up = (e: globalThis.PointerEvent) => end(true, e);
    const cancel = () => end(false);
    const escape = (e: globalThis.KeyboardEvent) => e.key === "Escape" && end(false);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
    window.addEventListener("blur", cancel);
    window.addEventListener("keydown", escape, true);
  };

  const drop = async (done: Drag, e?: globalThis.PointerEvent) => {
    const notes = done.rels.filter((r) => /\.md$/i.test(r));
    if (done.overHome) {
      if (document.querySelector(".qm-home, [data-home-grid]")) {
        window.dispatchEvent(new CustomEvent("qm-home-drag-drop", { detail: { rels: notes, clientX: e?.clientX, clientY: e?.clientY } }));
        return;
      }
      if (!(await closeNote())) return;
      useInterfaceStore.getState().setPrefsTabActive(false);
      notes.forEach((rel) => homeCards.pin(rel));
      addToast({ title: notes.length === 1 ? "Added card to Home" : `Added ${notes.length} cards to Home`, variant: "success" });
      return;
    }
    if (done.overSplit) {
      await useTabsStore.getState().openTab(done.rels[0], "secondary");
      useTabsStore.setState({ splitActive: true });
      return;
    }
    const target = done.target;
    if (!target || target.isInvalid || target.targetDestFolder === null) return;
    if (await moveInto(done.rels, target.targetDestFolder, target.targetLabel)) setSelection([]);
  };

  const virtual = rows.length > virtualAbove;
  const first = virtual ? Math.max(0, Math.floor(scroll.top / rowHeight) - 10) : 0;
  const last = virtual ? Math.min(rows.length, Math.ceil((scroll.top + scroll.height) / rowHeight) + 10) : rows.length;

  useEffect(() => {
    const scroller = rootRef.current?.closest<HTMLElement>('[data-tree-scroll-container="true"]');
    if (!scroller) return;
    const measure = () => setScroll({ top: scroller.scrollTop, height: scroller.clientHeight || 600 });
    measure();
    scroller.addEventListener("scroll", measure, { passive: true });
    return () => scroller.removeEventListener("scroll", measure);
  }, []);

  const renderRow = (row: TreeRow, i: number) => {
    const selected = selection.includes(row.rel) || row.rel === activeRel;
    const isDest = drag?.targetRel === row.rel && drag.target && !drag.target.isInvalid;
    const isInvalid = drag?.targetRel === row.rel && drag.target?.isInvalid;
    const siblings = rows.filter((r) => r.parentRel === row.parentRel);
    return (
      <div
        key={row.rel}
        role="treeitem"
        tabIndex={row.rel === focus ? 0 : -1}
        aria-level={row.depth + 1}
        aria-expanded={row.kind === "folder" ? expanded.has(row.rel) : undefined}
        aria-selected={selected}
        aria-setsize={siblings.length}
        aria-posinset={siblings.indexOf(row) + 1}
        data-tree-rel={row.rel}
        data-tree-kind={row.kind}
        data-tree-name={displayName(row)}
        className={[
          "qm-tree-row",
          selected && "is-selected",
          isDest && "is-drop-dest",
          isInvalid && "is-drop-invalid",
          drag?.rels.includes(row.rel) && "is-dragged",
          menu?.rel === row.rel && "is-menu-open",
          row.rel === activeRel && "is-active",
        ]
          .filter(Boolean)
          .join(" ")}
        style={{ paddingLeft: 8 + 14 * row.depth, animationDelay: i < 12 ? `${i * 12}ms` : undefined }}
        onFocus={() => setFocusRel(row.rel)}
        onClick={(e) => onRowClick(e, row)}
        onPointerDown={(e) => startDrag(e, row)}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          setFocusRel(row.rel);
          if (!selection.includes(row.rel)) setSelection([row.rel]);
          openMenuAt(row.rel, e.clientX, e.clientY);
        }}
      >
        {row.kind === "folder" ? (
          <>
            <IconChevronRight size={14} className={`qm-tree-chevron${expanded.has(row.rel) ? " is-open" : ""}`} aria-hidden />
            {expanded.has(row.rel) ? <IconFolderOpen size={16} className="qm-tree-glyph" aria-hidden /> : <IconFolder size={16} className="qm-tree-glyph" aria-hidden />}
          </>
        ) : (
          <span className="qm-tree-glyph qm-tree-glyph--note">
            <NoteIcon value={iconOf(row.rel)} size="sm" active={row.rel === activeRel} fallback={<IconFile size={15} aria-hidden />} />
          </span>
        )}
        {renaming === row.rel ? (
          <RenameField row={row} onDone={() => setRenaming(null)} />
        ) : (
          <>
            <span className="qm-tree-name">{displayName(row)}</span>
            <button
              type="button"
              className="qm-tree-dots"
              aria-label={t("tree.actionsFor", { name: displayName(row) })}
              aria-haspopup="menu"
              onPointerDown={(e) => e.stopPropagation()}
              onClick={(e) => {
                e.stopPropagation();
                if (menu?.rel === row.rel) return setMenu(null);
                const box = e.currentTarget.getBoundingClientRect();
                openMenuAt(row.rel, box.left, box.bottom + 4, true);
              }}
            >
              <IconDots size={14} aria-hidden />
            </button>
          </>
        )}
      </div>
    );
  };

  // A small tree draws each open folder's children inside a group with a thin guide under the
  // folder's chevron; a large one stays flat so that only the rows in view are drawn.
  const renderNested = (from: number, to: number): ReactNode[] => {
    const out: ReactNode[] = [];
    let sibling = 0;
    for (let i = from; i < to; ) {
      const row = rows[i];
      let end = i + 1;
      while (end < to && rows[end].depth > row.depth) end += 1;
      out.push(renderRow(row, sibling++));
      if (end > i + 1) {
        out.push(
          <div key={`${row.rel}/`} role="group" className="qm-tree-group" style={{ "--qm-tree-guide": `${15 + 14 * row.depth}px` } as CSSProperties}>
            {renderNested(i + 1, end)}
          </div>,
        );
      }
      i = end;
    }
    return out;
  };

  const menuRow = menu ? rows.find((r) => r.rel === menu.rel) : undefined;
  const rootValid = drag?.targetRel === "" && drag.target && !drag.target.isInvalid;

  return (
    <div
      ref={rootRef}
      className="qm-tree"
      role="tree"
      aria-label={t("tree.label")}
      aria-multiselectable
      onKeyDown={onKeyDown}
      onClick={() => setSelection([])}
    >
      {virtual && <div style={{ height: first * rowHeight }} aria-hidden />}
      {virtual ? rows.slice(first, last).map((row, i) => renderRow(row, i)) : renderNested(0, rows.length)}
      {virtual && <div style={{ height: (rows.length - last) * rowHeight }} aria-hidden />}
      {drag && (
        <div className={`qm-tree-root-drop${rootValid ? " is-active" : ""}`} data-tree-root-drop="true">
          {t("tree.dropTopLevel")}
        </div>
      )}
      {drag && <DragLabel drag={drag} />}
      {menu && menuRow && (
        <EntryMenu
          node={menuRow.node}
          x={menu.x}
          y={menu.y}
          selection={selection}
          onClose={(refocus) => {
            setMenu(null);
            if (refocus && menu.fromButton)
              rootRef.current?.querySelector<HTMLElement>(`[data-tree-rel="${CSS.escape(menu.rel)}"] .qm-tree-dots`)?.focus();
          }}
          onRename={() => setRenaming(menuRow.rel)}
          onDelete={() => confirmDeleteOne(menuRow.rel, menuRow.kind, () => setSelection((s) => s.filter((r) => r !== menuRow.rel)))}
          onDeleteSelected={() => confirmDeleteMany(selection, () => setSelection([]))}
          onCreated={(rel) => setRenaming(rel)}
        />
      )}
    </div>
  );
}

function DragLabel({ drag }: { drag: Drag }) {
  const { t } = useI18n();
  const invalid = drag.target?.isInvalid;
  const Icon = invalid ? IconBan : drag.overHome ? IconHome : drag.overSplit ? IconLayoutColumns : drag.kind === "folder" ? IconFolder : IconFile;
  const label = drag.overHome
    ? drag.rels.length > 1 ? `Add ${drag.rels.length} cards to Home` : "Add card to Home"
    : drag.overSplit
      ? "Open in Split View"
      : invalid
        ? t("tree.cannotMoveInside")
        : drag.target?.targetLabel;
  return (
    <div className={`qm-tree-drag-label${invalid ? " is-invalid" : ""}`} style={{ left: drag.x + 14, top: drag.y + 14 }} aria-hidden>
      <Icon size={14} />
      <span className="qm-tree-drag-name">{drag.name}</span>
      {label && <span className="qm-tree-drag-target">{label}</span>}
    </div>
  );
}

function RenameField({ row, onDone }: { row: TreeRow<TreeNode>; onDone: () => void }) {
  const [value, setValue] = useState(displayName(row));
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const cancelled = useRef(false);
  const busy = useRef(false);

  useEffect(() => {
    const timer = setTimeout(() => {
      focusInTree(input.current);
      input.current?.select();
    }, 10);
    return () => clearTimeout(timer);
  }, []);

  const commit = async (soft: boolean) => {
    if (busy.current || cancelled.current) return;
    let text = value.trim();
    if (row.kind === "note") text = text.replace(/\.md$/i, "").trim();
    if (!text || text === displayName(row)) return onDone();
    const name = row.kind === "note" ? `${text}.md` : text;
    const check = validateEntryName(name);
    if (!check.valid) {
      if (soft) {
        onDone();
        addToast({ title: check.error || translate("tree.invalidName"), variant: "danger" });
      } else setError(check.error || translate("tree.invalidName"));
      return;
    }
    busy.current = true;
    try {
      await renameEntry(row.rel, name);
      onDone();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      busy.current = false;
    }
  };

  return (
    <span className="qm-tree-rename" onClick={(e) => e.stopPropagation()} onPointerDown={(e) => e.stopPropagation()}>
      <input
        ref={input}
        className={error ? "has-error" : undefined}
        value={value}
        aria-invalid={!!error}
        onChange={(e) => {
          setValue(e.target.value);
          setError(null);
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") void commit(false);
          if (e.key === "Escape") {
            cancelled.current = true;
            onDone();
          }
        }}
        onBlur={() => void commit(true)}
      />
      {error && (
        <span className="qm-tree-rename-error" role="alert">
          {error}
        </span>
      )}
    </span>
  );
}

/**
 * Focuses an element of the tree and scrolls only the tree's own scroller to it: a plain focus
 * would also scroll the section around the tree, which clips overflow, and slide the first rows
 * under the section's header.
 */
function focusInTree(el: HTMLElement | null | undefined): void {
  if (!el) return;
  el.focus({ preventScroll: true });
  const scroller = el.closest<HTMLElement>("[data-tree-scroll-container=true]");
  if (!scroller) return;
  const box = el.getBoundingClientRect();
  const view = scroller.getBoundingClientRect();
  if (box.top < view.top) scroller.scrollTop -= view.top - box.top;
  else if (box.bottom > view.bottom) scroller.scrollTop += box.bottom - view.bottom;
}
