import { IconChevronDown, IconFileText, IconPlus } from "@tabler/icons-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { formatDate, translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { gridModeFor, packHome, type GridMode } from "../../app/model/homeGrid";
import { confirmResetHome, useLayoutStore } from "../../app/stores/layoutStore";
import { SectionIcon } from "../../app/icons/SectionIcon";
import { noteDragType } from "../../app/model/dragTypes";
import { registryEntry, SECTION_REGISTRY, type SectionRecord } from "../../app/model/sections";
import { openDailyNote } from "../../app/actions/daily";
import { createNote } from "../../app/actions/entries";
import { greetingFor } from "../../app/model/labels";
import { nextGreetingOrDay } from "../../app/model/dates";
import { useNow } from "../../app/ui/clock";
import { useConfigStore } from "../../app/stores/configStore";
import { addToast } from "../../app/stores/interfaceStore";
import { modalStack } from "../../app/stores/modalStack";
import { AddNoteCardDialog } from "./AddNoteCardDialog";
import { draggedSectionHeight, useDraggedSection } from "./dragWatch";
import { HomeCard, type LiveBox, type ResizeEdge } from "./HomeCard";
import {
  addableSections,
  colsForWidth,
  heightForPointer,
  homeRefusal,
  homeSections,
  insertionIndex,
  moveIndexFor,
  rightPanelNeedsNote,
  snapping,
  type CardBox,
} from "../../app/model/homeRules";
import { MenuDivider, MenuItem, MenuLabel, Popover } from "./Popover";
import "./home.css";
import { sectionTitle } from "../../app/i18n/sectionTitle";

export const homeVisitsKey = "quillmere_home_visits";

/** Counts this display of Home; an unreadable store counts as the first visit. */
export function countHomeVisit(): number {
  try {
    const stored = Number.parseInt(localStorage.getItem(homeVisitsKey) ?? "0", 10);
    const next = (Number.isFinite(stored) ? stored : 0) + 1;
    localStorage.setItem(homeVisitsKey, String(next));
    return next;
  } catch {
    return 1;
  }
}

/** A handwriting page is started by whoever owns canvas notes; Home only asks for one. */
export function startHandwritingPage(): void {
  window.dispatchEvent(new CustomEvent("korvane:create-handwriting-page"));
}

function openTemplatePicker(): void {
  window.dispatchEvent(new CustomEvent("qm-open-template-modal", { detail: { mode: "create_new" } }));
}

function addCardsToast(count: number): void {
  addToast({ title: count === 1 ? translate("home.view.cardAdded") : translate("home.view.cardsAdded", { count }), variant: "success" });
}

const fromKey: Record<string, string> = { left: "home.view.inLeftPanel", right: "home.view.inRightPanel", floating: "home.view.inWindow" };
const menuFromKey: Record<string, string> = { left: "home.menu.fromLeftPanel", right: "home.menu.fromRightPanel", floating: "home.menu.fromWindow" };

interface Resize {
  id: string;
  edge: ResizeEdge;
  box: LiveBox;
  snap: boolean;
}

/** The page shown while no note is open: greeting, ways to start a note, and Home's cards. */
export function HomeView() {
  const { t } = useI18n();
  // Drawn again only when the greeting or the date above the cards changes, not every hour.
  const now = new Date(useNow(nextGreetingOrDay));
  const [editing, setEditing] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [newMenu, setNewMenu] = useState<{ x: number; y: number } | null>(null);
  const [homeMenu, setHomeMenu] = useState<{ x: number; y: number } | null>(null);
  const [mode, setMode] = useState<GridMode>("wide");
  const [gridWidth, setGridWidth] = useState(1200);
  const [dropAt, setDropAt] = useState<number | null>(null);
  const [noteDrag, setNoteDrag] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [resize, setResize] = useState<Resize | null>(null);
  // Counted once the view is really on screen: a render that React throws away and starts again
  // (a store changing while a new tree renders) must not count a second visit.
  const [visits, setVisits] = useState<number | null>(null);
  useEffect(() => setVisits(countHomeVisit()), []);
  const grid = useRef<HTMLDivElement>(null);
  const page = useRef<HTMLElement>(null);

  const hintDismissed = useConfigStore((s) => s.config.ui.homeHintDismissed);
  const sections = useLayoutStore((s) => s.sections);
  const homeSnap = useLayoutStore((s) => s.homeSnap);
  const leftShown = useLayoutStore((s) => s.leftPanelOpen && !s.leftPanelMinimized);
  const rightShown = useLayoutStore((s) => s.rightPanelOpen && !s.rightPanelMinimized);
  const dragged = useDraggedSection();
  const cards = useMemo(() => homeSections(sections), [sections]);
  const packed = useMemo(() => packHome(cards, mode), [cards, mode]);
  const addable = useMemo(() => addableSections(sections), [sections]);

  const draggedCanGo = dragged !== null && registryEntry(dragged)?.home === true;
  const dragging = draggedCanGo || noteDrag;
  const dismiss = () => useConfigStore.getState().setUi({ homeHintDismissed: true });

  useEffect(() => {
    if (!editing) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || modalStack.count() > 0) return;
      setEditing(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editing]);
  useLayoutEffect(() => {
    const el = grid.current;
    if (!el) return;
    const measure = () => {
      const width = el.getBoundingClientRect().width;
      if (width > 0) {
        setGridWidth(width);
        setMode(gridModeFor(width));
      }
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  });
  useEffect(() => {
    if (!refusal) return;
    const timer = setTimeout(() => setRefusal(null), 2_200);
    return () => clearTimeout(timer);
  }, [refusal]);
  useEffect(() => {
    const clear = () => (setDropAt(null), setNoteDrag(false));
    window.addEventListener("drop", clear);
    window.addEventListener("dragend", clear);
    return () => {
      window.removeEventListener("drop", clear);
      window.removeEventListener("dragend", clear);
    };
  }, []);

  /** Boxes of the cards other than `skip`, in order, for finding the drop index. */
  const boxes = useCallback(
    (skip: string | null): { others: CardBox[]; ghost: CardBox | null } => {
      const el = grid.current;
      const all = el ? [...el.querySelectorAll<HTMLElement>("[data-widget]")] : [];
      const toBox = (node: HTMLElement): CardBox => {
        const r = node.getBoundingClientRect();
        return { id: node.dataset.widget ?? "", left: r.left, top: r.top, width: r.width, height: r.height };
      };
      const ghostEl = el?.querySelector<HTMLElement>(".qm-home-ghost") ?? null;
      return { others: all.filter((n) => n.dataset.widget !== skip).map(toBox), ghost: ghostEl ? toBox(ghostEl) : null };
    },
    [],
  );
  const updateDropAt = (x: number, y: number, skip: string | null) => {
    const { others, ghost } = boxes(skip);
    const at = insertionIndex(x, y, others, ghost);
    if (at !== null) setDropAt(at);
  };

  const pinNotes = (rels: string[], at: number) => {
    const layout = useLayoutStore.getState();
    rels.forEach((rel, i) => {
      const current = homeSections(layout.sections).findIndex((s) => s.id === `note:${rel}`);
      layout.pinNoteToHome(rel, moveIndexFor(at + i, current));
    });
    addCardsToast(rels.length);
  };

  // Notes dragged from the tree while it sits in another pane arrive as window events.
  useEffect(() => {
    const hover = (e: Event) => {
      const { active, clientX, clientY } = (e as CustomEvent<{ active: boolean; clientX: number; clientY: number }>).detail ?? {};
      setNoteDrag(Boolean(active));
      if (active) updateDropAt(clientX, clientY, null);
      else setDropAt(null);
    };
    const drop = (e: Event) => {
      const { rels, clientX, clientY } = (e as CustomEvent<{ rels: string[]; clientX: number; clientY: number }>).detail ?? { rels: [] };
      if (!Array.isArray(rels) || rels.length === 0) return;
      const { others } = boxes(null);
      pinNotes(rels, insertionIndex(clientX, clientY, others) ?? others.length);
      setNoteDrag(false);
      setDropAt(null);
    };
    const openPicker = () => setPickerOpen(true);
    window.addEventListener("qm-home-drag-hover", hover);
    window.addEventListener("qm-home-drag-drop", drop);
    window.addEventListener("qm-open-select-note-card", openPicker);
    return () => {
      window.removeEventListener("qm-home-drag-hover", hover);
      window.removeEventListener("qm-home-drag-drop", drop);
      window.removeEventListener("qm-open-select-note-card", openPicker);
    };
  });

  const overNotesWidget = (target: EventTarget | null) => (target as Element | null)?.closest?.('[data-widget="notes"]') != null;
  const onDragOver = (e: React.DragEvent) => {
    const types = e.dataTransfer.types;
    const isNote = types.includes(noteDragType) && !overNotesWidget(e.target);
    if (isNote !== noteDrag) setNoteDrag(isNote);
    if (!isNote && !draggedCanGo && !types.includes("application/x-korvane-section")) return;
    e.preventDefault();
    if (isNote || draggedCanGo) updateDropAt(e.clientX, e.clientY, dragged);
  };
  const onDrop = (e: React.DragEvent) => {
    const at = dropAt ?? cards.length;
    setDropAt(null);
    setNoteDrag(false);
    const id = e.dataTransfer.getData("application/x-korvane-section");
    const rel = e.dataTransfer.getData(noteDragType);
    if (id) {
      e.preventDefault();
      const entry = registryEntry(id);
      if (!entry) return;
      const refused = homeRefusal(id);
      if (refused) {
        const known = SECTION_REGISTRY[id];
        const title = known ? sectionTitle({ id, title: known.title }) : translate("home.view.thatWidget");
        setRefusal(translate(refused, { title }));
        return;
      }
      const current = cards.findIndex((s) => s.id === id);
      useLayoutStore.getState().moveSection(id, "home", moveIndexFor(at, current));
    } else if (rel && !overNotesWidget(e.target)) {
      e.preventDefault();
      pinNotes([rel], at);
    }
  };

  const startResize = (section: SectionRecord, span: number) => (event: React.PointerEvent, edge: ResizeEdge) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    const card = (event.currentTarget as HTMLElement).closest<HTMLElement>("[data-widget]");
    if (!card || !grid.current) return;
    const startX = event.clientX;
    const startY = event.clientY;
    const width = grid.current.getBoundingClientRect().width;
    let moved = false;
    let frame = 0;
    let latest: Resize | null = null;
    const base: LiveBox = { cols: span, height: section.homeHeight };
    const move = (e: PointerEvent) => {
      if (!moved && Math.abs(e.clientX - startX) < 3 && Math.abs(e.clientY - startY) < 3) return;
      moved = true;
      const snap = snapping(useLayoutStore.getState().homeSnap, e.altKey);
      const rect = card.getBoundingClientRect();
      const box: LiveBox = {
        cols: edge === "height" ? base.cols : colsForWidth(e.clientX - rect.left, width, snap),
        height: edge === "width" ? base.height : heightForPointer(e.clientY - rect.top, snap),
      };
      latest = { id: section.id, edge, box, snap };
      if (!frame) {
        frame = requestAnimationFrame(() => {
          frame = 0;
          setResize(latest);
        });
      }
    };
    const end = (commit: boolean) => () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      cancelAnimationFrame(frame);
      if (commit && moved && latest) {
        useLayoutStore.getState().setHomeBox(section.id, { cols: latest.box.cols, ...(latest.box.height !== undefined ? { height: latest.box.height } : {}) });
      }
      setResize(null);
    };
    const up = end(true);
    const cancel = end(false);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
  };

  const onContextMenu = (e: React.MouseEvent) => {
    const target = e.target as Element;
    if (target.closest("[data-widget], button, a, input, textarea, select, [role=menu], [role=dialog]")) return;
    e.preventDefault();
    window.dispatchEvent(new Event("qm-close-context-menus"));
    setHomeMenu({ x: e.clientX, y: e.clientY });
  };

  const layout = useLayoutStore.getState;
  const closeMenus = () => (setHomeMenu(null), setNewMenu(null));
  const run = (action: () => void) => () => {
    closeMenus();
    action();
  };
  const toggleRight = () => {
    if (rightShown) return layout().setRightPanelOpen(false);
    layout().setRightPanelMinimized(false);
    if (rightPanelNeedsNote(layout().sections)) {
      addToast({ title: translate("home.menu.rightPanelShown"), description: translate("home.menu.rightPanelShownDesc") });
    }
  };
  const toggleLeft = () => (leftShown ? layout().setLeftPanelOpen(false) : layout().setLeftPanelMinimized(false));

  // The ghost stands where a drop would land, as wide as the card would be.
  const ghostSpan = dragged && draggedCanGo ? packHome([...cards.filter((c) => c.id !== dragged), { id: dragged, homeSize: sections.find((s) => s.id === dragged)?.homeSize }], mode).at(-1)?.span ?? 6 : 6;
  const ghostHeight = Math.min(360, Math.max(96, noteDrag ? 140 : draggedSectionHeight() ?? 140));
  const ghost =
    dragging && dropAt !== null ? (
      <div key="ghost" className="qm-home-ghost" style={{ "--home-span": ghostSpan, minHeight: ghostHeight } as React.CSSProperties} aria-hidden>
        {noteDrag ? (
          <>
            <IconFileText size={14} /> {t("home.view.showNoteHere")}
          </>
        ) : (
          <>
            <SectionIcon name={SECTION_REGISTRY[dragged as string]?.icon ?? "FileText"} /> {SECTION_REGISTRY[dragged as string] && sectionTitle({ id: dragged as string, title: SECTION_REGISTRY[dragged as string].title })}
          </>
        )}
      </div>
    ) : null;

  const showEmpty = cards.length === 0 && !editing && !dragging;
  const items: React.ReactNode[] = [];
  const others = packed.filter((p) => !(dragging && p.id === dragged));
  let otherIndex = 0;
  packed.forEach((p, index) => {
    const section = cards[index];
    const isSource = draggedCanGo && p.id === dragged;
    if (!isSource && dropAt === otherIndex) items.push(ghost);
    const live = resize?.id === p.id ? resize.box : null;
    items.push(
      <HomeCard
        key={p.id}
        section={section}
        index={index}
        count={cards.length}
        span={isSource ? 12 : p.span}
        stretch={p.paired}
        editing={editing}
        snap={homeSnap}
        live={live}
        dragSource={isSource}
        onResizeStart={startResize(section, p.span)}
      />,
    );
    if (!isSource) otherIndex++;
  });
  if (dropAt !== null && dropAt >= others.length) items.push(ghost);

  return (
    <section ref={page} className="qm-home" data-home-grid onContextMenu={onContextMenu} onDragOver={onDragOver} onDrop={onDrop}>
      <div className="qm-home-inner">
        <header className="qm-home-header">
          <div>
            <p className="qm-home-date">{formatDate(now, { weekday: "long", day: "numeric", month: "long" })}</p>
            <h1 className="qm-home-greeting">{greetingFor(now.getHours())}</h1>
          </div>
          <div className="qm-home-actions">
            <button type="button" className="qm-home-btn" title={t("home.view.openTodayNote")} onClick={() => void openDailyNote()}>
              {t("home.view.todayNote")}
            </button>
            <span className="qm-home-split">
              <button type="button" className="qm-home-btn qm-home-btn--primary" onClick={() => void createNote("")}>
                <IconPlus size={14} /> {t("home.view.newNote")}
              </button>
              <button
                type="button"
                className="qm-home-btn qm-home-btn--primary qm-home-caret"
                title={t("home.view.moreWays")}
                aria-label={t("home.view.moreWays")}
                aria-haspopup="menu"
                aria-expanded={newMenu !== null}
                onClick={(e) => {
                  const box = e.currentTarget.getBoundingClientRect();
                  setNewMenu(newMenu ? null : { x: box.right - 210, y: box.bottom + 4 });
                }}
              >
                <IconChevronDown size={14} />
              </button>
            </span>
            <button
              type="button"
              className={`qm-home-btn qm-home-edit${editing ? " is-on" : ""}`}
              aria-pressed={editing}
              title={editing ? t("home.view.doneEditing") : t("home.view.editHomeDesc")}
              onClick={() => setEditing(!editing)}
            >
              {editing ? t("home.view.done") : t("home.view.editHome")}
            </button>
          </div>
        </header>
        {visits !== null && visits <= 2 && !hintDismissed && !editing && (
          <div className="qm-home-tip" role="note">
            <span>{t("home.view.hintText")}</span>
            <button type="button" className="qm-home-link" onClick={() => (dismiss(), setEditing(true))}>
              {t("home.view.editHome")}
            </button>
            <button type="button" className="qm-home-link" onClick={dismiss}>
              {t("home.view.gotIt")}
            </button>
          </div>
        )}
        {refusal && (
          <div className="qm-home-hint" role="status">
            {refusal}
          </div>
        )}
        {showEmpty ? (
          <div className="qm-home-empty">
            <p>{t("home.view.empty")}</p>
            <div className="qm-home-actions">
              <button type="button" className="qm-home-btn" onClick={() => setEditing(true)}>
                {t("home.view.addWidgets")}
              </button>
              <button type="button" className="qm-home-btn" onClick={() => setPickerOpen(true)}>
                {t("home.view.addNoteCard")}
              </button>
            </div>
          </div>
        ) : (
          <div ref={grid} className={`qm-home-grid is-${mode}${resize ? " is-resizing" : ""}${resize?.snap ? " is-snapping" : ""}`} style={{ "--home-grid-w": `${gridWidth}px` } as React.CSSProperties}>
            {items}
            {editing && cards.length === 0 && !dragging && <div className="qm-home-empty qm-home-empty--edit">{t("home.view.dropWidgetPrompt")}</div>}
          </div>
        )}
        {editing && (
          <div className="qm-home-tray" role="region" aria-label={t("home.view.addToHome")}>
            <span className="qm-home-tray__label">{t("home.view.addToHome")}</span>
            <button type="button" className="qm-home-chip" title={t("home.view.addNoteCardDesc")} onClick={() => setPickerOpen(true)}>
              <IconPlus size={13} /> {t("home.view.addNoteCardPrompt")}
            </button>
            {addable.length === 0 ? (
              <span className="qm-muted">{t("home.view.everyWidgetOnHome")}</span>
            ) : (
              addable.map((s) => (
                <button key={s.id} type="button" className="qm-home-chip" title={t("home.view.addToHomeNamed", { title: sectionTitle(s) })} onClick={() => layout().moveSection(s.id, "home")}>
                  <SectionIcon name={s.icon} /> {sectionTitle(s)}
                  {fromKey[s.from] && <span className="qm-muted qm-home-chip__from">{t(fromKey[s.from])}</span>}
                </button>
              ))
            )}
            <span className="qm-spacer" />
            <label className="qm-home-snap" title={t("home.view.snapHint")}>
              <input type="checkbox" checked={homeSnap} onChange={(e) => layout().setHomeSnap(e.target.checked)} /> {t("home.view.snapToGrid")}
            </label>
            <button type="button" className="qm-home-btn" onClick={confirmResetHome}>
              {t("home.view.reset")}
            </button>
            <button type="button" className="qm-home-btn qm-home-btn--primary" onClick={() => setEditing(false)}>
              {t("home.view.done")}
            </button>
          </div>
        )}
      </div>
      {newMenu && (
        <Popover x={newMenu.x} y={newMenu.y} width={210} label={t("home.view.newNoteOptions")} onClose={closeMenus}>
          <MenuItem label={t("home.view.newHandwritingPage")} onClick={run(startHandwritingPage)} />
          <MenuItem label={t("home.view.fromTemplate")} onClick={run(openTemplatePicker)} />
        </Popover>
      )}
      {homeMenu && (
        <Popover x={homeMenu.x} y={homeMenu.y} width={232} label={t("home.menu.label")} onClose={closeMenus}>
          <MenuItem label={t("home.menu.newNote")} onClick={run(() => void createNote(""))} />
          <MenuItem label={t("home.menu.newHandwritingPage")} onClick={run(startHandwritingPage)} />
          <MenuItem label={t("home.menu.todayNote")} onClick={run(() => void openDailyNote())} />
          <MenuItem label={t("home.menu.newFromTemplate")} onClick={run(openTemplatePicker)} />
          <MenuDivider />
          <MenuItem label={t(leftShown ? "home.menu.hideLeftPanel" : "home.menu.showLeftPanel")} onClick={run(toggleLeft)} />
          <MenuItem label={t(rightShown ? "home.menu.hideRightPanel" : "home.menu.showRightPanel")} onClick={run(toggleRight)} />
          <MenuDivider />
          <MenuLabel>{t("home.menu.addToHome")}</MenuLabel>
          <MenuItem label={t("home.menu.addNoteCard")} onClick={run(() => setPickerOpen(true))} />
          {addable.map((s) => (
            <MenuItem key={s.id} label={`${sectionTitle(s)}${menuFromKey[s.from] ? t(menuFromKey[s.from]) : ""}`} onClick={run(() => layout().moveSection(s.id, "home"))} />
          ))}
          <MenuDivider />
          <MenuItem label={t("home.menu.editHome")} onClick={run(() => setEditing(true))} />
          <MenuItem label={t("home.menu.resetHome")} onClick={run(confirmResetHome)} />
        </Popover>
      )}
      {pickerOpen && <AddNoteCardDialog onClose={() => setPickerOpen(false)} />}
    </section>
  );
}

