import { IconAdjustmentsHorizontal, IconChevronDown, IconChevronRight, IconGripVertical, IconPlus, IconSearch, IconTrash, IconX } from "@tabler/icons-react";
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { createNote } from "../../app/actions/entries";
import { openNote } from "../../app/actions/openNote";
import type { IndexEntry } from "../../app/core/records";
import { plural } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { useConfigStore } from "../../app/stores/configStore";
import { useIndexStore } from "../../app/stores/indexStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { noteDragType } from "../../app/model/dragTypes";
import { hasCover, NoteTileList, type TileLayout } from "../notecards";
import { CategoryDialog } from "./CategoryDialog";
import { CategoryMenu } from "./CategoryMenu";
import { countNotesIn, deleteCategory, fileNote, renameCategory } from "./categoryOps";
import {
  categoryCounts,
  categoryList,
  filterNotes,
  firstLookLimit,
  groupNotes,
  isCollapsed,
  isFiltered,
  isGrouped,
  namedCategories,
  reorderCategory,
  sortNotes,
  toggleCollapsed,
  UNCATEGORIZED,
} from "./dashboardRules";
import { NoteMenu } from "./NoteMenu";
import { ViewOptions } from "./ViewOptions";
import "./notes.css";

export const categoryDragType = "application/x-korvane-category";

interface Reorder {
  target: string;
  position: "before" | "after";
}

/** Every note of the index as cards, rows or a gallery, filtered, sorted and grouped into categories. */
export function NotesDashboard({ roomy }: { roomy: boolean }) {
  const { t } = useI18n();
  const notes = useIndexStore((s) => s.notes);
  const behavior = useConfigStore((s) => s.config.behavior);
  const stored = useConfigStore((s) => s.config.ui.categories);
  const [filterText, setFilterText] = useState("");
  const [filterOpen, setFilterOpen] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [coversOnly, setCoversOnly] = useState(false);
  const [expandedByHand, setExpandedByHand] = useState<ReadonlySet<string>>(new Set());
  const [noteMenu, setNoteMenu] = useState<{ note: IndexEntry; x: number; y: number } | null>(null);
  const [categoryMenu, setCategoryMenu] = useState<{ key: string; x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [creating, setCreating] = useState<{ forRel: string | null } | null>(null);
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [draggedRel, setDraggedRel] = useState<string | null>(null);
  const [draggedCategory, setDraggedCategory] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [reorder, setReorder] = useState<Reorder | null>(null);
  const [showAll, setShowAll] = useState(false);
  const [columns, setColumns] = useState<number | null>(null);
  const firstGrid = useRef<HTMLDivElement>(null);

  const layout: TileLayout = roomy ? behavior.dashboardViewMode : "compact";
  const list = useMemo(() => categoryList(stored, notes), [stored, notes]);
  const named = useMemo(() => namedCategories(list), [list]);
  const counts = useMemo(() => categoryCounts(notes), [notes]);
  const filter = { text: filterText, category: selected, coversOnly };
  const filtered = isFiltered(filter);
  const shown = useMemo(
    () => sortNotes(filterNotes(notes, { text: filterText, category: selected, coversOnly }, hasCover), behavior.dashboardSortBy, behavior.dashboardSortOrder),
    [notes, filterText, selected, coversOnly, behavior.dashboardSortBy, behavior.dashboardSortOrder],
  );
  const groups = useMemo(
    () => groupNotes(shown, list, { selected, groupBy: behavior.dashboardGroupBy, filtered }),
    [shown, list, selected, behavior.dashboardGroupBy, filtered],
  );
  const grouped = isGrouped(groups);
  const anyCover = useMemo(() => notes.some(hasCover), [notes]);
  const categoryName = (key: string) => (key === UNCATEGORIZED ? t("dashboard.uncategorized") : key);

  // The first look counts whole rows of the grid as it is drawn.
  useEffect(() => {
    const el = firstGrid.current?.querySelector<HTMLElement>(".qm-dash-grid");
    if (!el || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const count = getComputedStyle(el).gridTemplateColumns.split(" ").filter(Boolean).length;
      if (count > 0) setColumns(count);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  });

  const toggleGroup = (key: string, collapsedNow: boolean) => {
    const before = behavior.dashboardCollapsed;
    const next = toggleCollapsed(key, collapsedNow, before, expandedByHand);
    setExpandedByHand(next.expandedByHand);
    if (next.collapsed.length !== before.length) useConfigStore.getState().setBehavior({ dashboardCollapsed: next.collapsed });
  };

  const clearFilters = () => {
    setFilterText("");
    setFilterOpen(false);
    setSelected(null);
    setCoversOnly(false);
  };

  const onTileDragStart = useCallback((note: IndexEntry, e: DragEvent) => {
    e.dataTransfer.setData(noteDragType, note.rel);
    e.dataTransfer.setData("text/plain", note.rel);
    e.dataTransfer.effectAllowed = "move";
    setDraggedRel(note.rel);
  }, []);
  const endDrag = useCallback(() => {
    setDraggedRel(null);
    setDraggedCategory(null);
    setDropTarget(null);
    setReorder(null);
  }, []);
  const onTileMenu = useCallback((note: IndexEntry, e: MouseEvent) => setNoteMenu({ note, x: e.clientX, y: e.clientY }), []);
  const onOpen = useCallback((note: IndexEntry) => void openNote(note.rel), []);

  /** Drag handlers of a category tab or group: notes file into it, categories reorder around it. */
  const dropZone = (key: string) => ({
    onDragOver: (e: DragEvent) => {
      const types = e.dataTransfer.types;
      if (types.includes(categoryDragType) && key !== UNCATEGORIZED) {
        e.preventDefault();
        e.stopPropagation();
        const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
        const horizontal = (e.currentTarget as HTMLElement).classList.contains("qm-notes-tab");
        const after = horizontal ? e.clientX > box.left + box.width / 2 : e.clientY > box.top + box.height / 2;
        setReorder({ target: key, position: after ? "after" : "before" });
      } else if (types.includes(noteDragType)) {
        e.preventDefault();
        e.stopPropagation();
        e.dataTransfer.dropEffect = "move";
        setDropTarget(key);
      }
    },
    onDragLeave: () => {
      setDropTarget((k) => (k === key ? null : k));
    },
    onDrop: (e: DragEvent) => {
      const category = e.dataTransfer.getData(categoryDragType);
      const rel = e.dataTransfer.getData(noteDragType);
      if (!category && !rel) return;
      e.preventDefault();
      e.stopPropagation();
      const at = reorder;
      endDrag();
      if (category) {
        if (at && at.target === key) {
          const next = reorderCategory(named, category, key, at.position);
          if (next.join("\n") !== named.join("\n")) useConfigStore.getState().setUi({ categories: next });
        }
        return;
      }
      const note = useIndexStore.getState().notesMap.get(rel);
      const target = key === UNCATEGORIZED ? null : key;
      if (!note || ((note.category ?? "").trim() || null) === target) return;
      void fileNote(rel, target);
    },
  });

  const categoryDrag = (key: string) =>
    key === UNCATEGORIZED
      ? {}
      : {
          draggable: true,
          onDragStart: (e: DragEvent) => {
            e.dataTransfer.setData(categoryDragType, key);
            e.dataTransfer.effectAllowed = "move";
            setDraggedCategory(key);
          },
          onDragEnd: endDrag,
        };

  const confirmDelete = (name: string) => {
    const count = countNotesIn(name);
    useInterfaceStore.getState().setConfirm({
      title: t("dashboard.deleteCategoryTitle", { name }),
      body: count === 0 ? t("dashboard.deleteNoNotes") : plural("dashboard.deleteBody", count),
      confirmLabel: t("dashboard.deleteCategory"),
      destructive: true,
      onConfirm: async () => {
        if ((await deleteCategory(name)) && selected === name) setSelected(null);
      },
    });
  };

  const newNoteIn = async (key: string) => {
    const rel = await createNote("", "Untitled");
    if (rel && key !== UNCATEGORIZED && named.includes(key)) await fileNote(rel, key);
  };

  const reorderClass = (key: string) => (reorder?.target === key ? ` is-reorder-${reorder.position}` : "");

  const toolbar = (
    <div className={`qm-notes-toolbar${named.length === 0 ? " is-controls-only" : ""}`}>
      {named.length > 0 && (
        <nav className="qm-notes-tabs" aria-label={t("dashboard.categoryNav")}>
          <button type="button" className="qm-notes-tab" aria-pressed={selected === null} onClick={() => setSelected(null)}>
            {t("dashboard.all")}
          </button>
          {list.map((key) => (
            <button
              key={key}
              type="button"
              className={`qm-notes-tab${dropTarget === key ? " is-drop" : ""}${draggedCategory === key ? " is-dragging" : ""}${reorderClass(key)}`}
              aria-pressed={selected === key}
              data-category={key}
              title={plural("dashboard.tabTooltip", counts.get(key) ?? 0, { name: categoryName(key) })}
              onClick={() => setSelected(selected === key ? null : key)}
              onContextMenu={(e) => {
                e.preventDefault();
                setCategoryMenu({ key, x: e.clientX, y: e.clientY });
              }}
              {...categoryDrag(key)}
              {...dropZone(key)}
            >
              {categoryName(key)}
            </button>
          ))}
          <button type="button" className="qm-notes-tab qm-notes-tab--add" title={t("dashboard.newCategory")} aria-label={t("dashboard.newCategory")} onClick={() => setCreating({ forRel: null })}>
            <IconPlus size={13} />
          </button>
        </nav>
      )}
      <div className="qm-notes-controls">
        {filterOpen ? (
          <span className="qm-dash-search-wrap">
            <IconSearch size={13} aria-hidden />
            <input
              autoFocus
              className="qm-dash-search"
              value={filterText}
              placeholder={t("dashboard.filterPlaceholder")}
              aria-label={t("dashboard.filterAria")}
              onChange={(e) => setFilterText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== "Escape") return;
                e.preventDefault();
                e.stopPropagation();
                setFilterText("");
                setFilterOpen(false);
              }}
              onBlur={() => filterText.trim() === "" && setFilterOpen(false)}
            />
            {filterText !== "" && (
              <button type="button" className="qm-icon-btn" title={t("dashboard.clearFilter")} aria-label={t("dashboard.clearFilter")} onMouseDown={(e) => e.preventDefault()} onClick={() => setFilterText("")}>
                <IconX size={12} />
              </button>
            )}
          </span>
        ) : (
          <button type="button" className="qm-icon-btn" title={t("dashboard.filter")} aria-label={t("dashboard.filter")} onClick={() => setFilterOpen(true)}>
            <IconSearch size={14} />
          </button>
        )}
        <span className="qm-dash-options-anchor">
          <button
            type="button"
            className="qm-icon-btn"
            title={t("dashboard.viewOptions")}
            aria-label={t("dashboard.viewOptions")}
            aria-pressed={optionsOpen || coversOnly}
            aria-expanded={optionsOpen}
            onClick={() => setOptionsOpen(!optionsOpen)}
          >
            <IconAdjustmentsHorizontal size={14} />
          </button>
          {optionsOpen && (
            <ViewOptions
              roomy={roomy}
              hasCategories={named.length > 0}
              showCoverSwitch={anyCover || coversOnly}
              coversOnly={coversOnly}
              onCoversOnly={setCoversOnly}
              onClose={() => setOptionsOpen(false)}
            />
          )}
        </span>
      </div>
    </div>
  );

  let body;
  if (shown.length === 0) {
    body = filtered ? (
      <div className="qm-dash-empty">
        <p>{t("dashboard.noMatch")}</p>
        <button type="button" className="qm-btn qm-btn--ghost qm-btn--sm" onClick={clearFilters}>
          {t("dashboard.clearFilters")}
        </button>
      </div>
    ) : (
      <div className="qm-dash-empty">
        <p>{t("dashboard.emptyVault")}</p>
        <button type="button" className="qm-btn qm-btn--primary qm-btn--sm" onClick={() => void createNote("")}>
          {t("dashboard.newNote")}
        </button>
      </div>
    );
  } else {
    body = groups.map((group, index) => {
      const collapsed = grouped && isCollapsed(group.key, index, { collapsed: behavior.dashboardCollapsed, roomy, groupCount: groups.length, expandedByHand });
      const limit = roomy && !filtered && index === 0 && !showAll ? firstLookLimit(behavior.dashboardViewMode, columns) : null;
      const visible = limit !== null && group.notes.length > limit ? group.notes.slice(0, limit) : group.notes;
      const name = group.name ?? t("dashboard.notes");
      return (
        <section
          key={group.key}
          className={`qm-dash-section${dropTarget === group.key ? " is-drop" : ""}${reorderClass(group.key)}`}
          aria-label={name}
          data-group={group.key}
          {...(grouped ? dropZone(group.key) : {})}
        >
          {grouped && (
            <header className="qm-dash-section-head">
              {group.key !== UNCATEGORIZED ? (
                <span className="qm-dash-grip" title={t("dashboard.dragToReorder")} {...categoryDrag(group.key)}>
                  <IconGripVertical size={12} />
                </span>
              ) : (
                <span className="qm-dash-grip" />
              )}
              <button type="button" className="qm-dash-toggle" aria-expanded={!collapsed} onClick={() => toggleGroup(group.key, collapsed)}>
                {collapsed ? <IconChevronRight size={13} /> : <IconChevronDown size={13} />}
                <span className="qm-dash-section-name">{name}</span>
                <span className="qm-dash-count">{group.notes.length}</span>
              </button>
              <span className="qm-spacer" />
              <button type="button" className="qm-icon-btn" title={t("dashboard.newNoteIn", { name })} aria-label={t("dashboard.newNoteIn", { name })} onClick={() => void newNoteIn(group.key)}>
                <IconPlus size={13} />
              </button>
              {group.key !== UNCATEGORIZED && (
                <button type="button" className="qm-icon-btn" title={t("dashboard.deleteCategoryTitle", { name })} aria-label={t("dashboard.deleteCategoryTitle", { name })} onClick={() => confirmDelete(group.key)}>
                  <IconTrash size={13} />
                </button>
              )}
            </header>
          )}
          {!collapsed &&
            (group.notes.length === 0 ? (
              <p className="qm-dash-drop-hint">{t("dashboard.dropHere", { name })}</p>
            ) : (
              <div ref={index === 0 ? firstGrid : undefined}>
                <NoteTileList
                  notes={visible}
                  layout={layout}
                  resetKey={`${filterText}|${selected}|${coversOnly}|${behavior.dashboardSortBy}|${behavior.dashboardSortOrder}`}
                  draggedRel={draggedRel}
                  onOpen={onOpen}
                  onContextMenu={onTileMenu}
                  onDragStart={onTileDragStart}
                  onDragEnd={endDrag}
                />
                {limit !== null && (group.notes.length > limit || showAll) && (
                  <button type="button" className="qm-dash-more" onClick={() => setShowAll(!showAll)}>
                    {showAll ? t("dashboard.showFewer") : t("dashboard.showAll", { count: group.notes.length })}
                  </button>
                )}
              </div>
            ))}
        </section>
      );
    });
  }

  return (
    <div className={`qm-dashboard${roomy ? " is-roomy" : " is-compact"}`} onDragEnd={endDrag}>
      {toolbar}
      <div className="qm-dash-body">{body}</div>
      {noteMenu && <NoteMenu note={noteMenu.note} x={noteMenu.x} y={noteMenu.y} categories={named} onNewCategory={(rel) => setCreating({ forRel: rel })} onClose={() => setNoteMenu(null)} />}
      {categoryMenu && (
        <CategoryMenu
          categoryKey={categoryMenu.key}
          name={categoryName(categoryMenu.key)}
          x={categoryMenu.x}
          y={categoryMenu.y}
          named={named}
          onNewNote={() => void newNoteIn(categoryMenu.key)}
          onShowOnly={() => setSelected(categoryMenu.key)}
          onRename={() => setRenaming(categoryMenu.key)}
          onDelete={() => confirmDelete(categoryMenu.key)}
          onClose={() => setCategoryMenu(null)}
        />
      )}
      {renaming !== null && (
        <CategoryDialog
          title={t("dashboard.renameTitle", { name: renaming })}
          initial={renaming}
          confirmLabel={t("dashboard.renameButton")}
          onConfirm={async (name) => {
            const to = await renameCategory(renaming, name);
            if (to !== null && selected === renaming) setSelected(to);
          }}
          onClose={() => setRenaming(null)}
        />
      )}
      {creating !== null && (
        <CategoryDialog
          title={t("dashboard.newCategoryTitle")}
          initial=""
          placeholder={t("dashboard.namePlaceholder")}
          confirmLabel={t("dashboard.create")}
          onConfirm={async (name) => {
            const categories = useConfigStore.getState().config.ui.categories;
            if (!categories.includes(name)) useConfigStore.getState().setUi({ categories: [...categories, name] });
            if (creating.forRel) await fileNote(creating.forRel, name);
            else setSelected(name);
          }}
          onClose={() => setCreating(null)}
        />
      )}
    </div>
  );
}
