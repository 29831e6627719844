import {
  IconChevronDown,
  IconChevronRight,
  IconEyeOff,
  IconGripVertical,
  IconHome,
  IconWindowMaximize,
  IconLayoutSidebarLeftExpand,
  IconLayoutSidebarRightExpand,
} from "@tabler/icons-react";
import { useState } from "react";
import { panelFor } from "../../ui/panelRegistry";
import { useI18n } from "../../i18n/useI18n";
import { useNotesStore } from "../../stores/notesStore";
import { inPlacement } from "../../model/layoutRules";
import { useLayoutStore } from "../../stores/layoutStore";
import { placementAllowed, registryEntry, type SectionRecord } from "../../model/sections";
import { followPointer } from "../../model/followPointer";
import { sectionTitle } from "../../i18n/sectionTitle";
import { sectionDragType } from "../../model/dragTypes";
import { SectionIcon } from "../../icons/SectionIcon";
import { useAfterStart } from "./afterStart";

/** Whether a panel fills the section; a section without one is not shown. */
export const hasSectionBody = (id: string): boolean => panelFor(id) !== null;

export function SectionBody({ section }: { section: SectionRecord }) {
  // The file tree is drawn with the workbench; the other sections follow on the next task.
  const started = useAfterStart();
  const shown = started || section.id === "files";
  return <div className="qm-section__body">{shown && panelFor(section.id)?.body(section.panel)}</div>;
}

/** The section's own header buttons (the Files section's search toggle). */
export function SectionHeaderActions({ id }: { id: string }) {
  return <>{panelFor(id)?.headerActions?.()}</>;
}

const minHeight = 80;

function sectionStyle(section: SectionRecord): React.CSSProperties {
  if (section.collapsed) return { flex: "0 0 auto" };
  if (section.height !== undefined) return { flex: `0 0 ${Math.max(minHeight, section.height)}px` };
  if (section.id === "files") return { flex: "1 1 240px", minHeight: 160 };
  if (section.id === "calendar" || section.id === "capture") return { flex: "0 0 auto" };
  return { flex: `0 0 220px`, minHeight };
}

function PanelSection({ section }: { section: SectionRecord }) {
  const { t } = useI18n();
  const layout = useLayoutStore.getState;
  const startResize = (event: React.PointerEvent) => {
    event.preventDefault();
    const startY = event.clientY;
    const start = (event.currentTarget.previousElementSibling as HTMLElement | null)?.getBoundingClientRect().height ?? 220;
    const move = (e: PointerEvent) => {
      const height = Math.min(Math.max(minHeight, start + e.clientY - startY), window.innerHeight - 150);
      layout().setSectionHeight(section.id, Math.round(height));
    };
    followPointer(move);
  };
  return (
    <>
      <section className="qm-section" style={sectionStyle(section)} aria-label={sectionTitle(section)}>
        <header
          className="qm-section__header"
          draggable
          onDragStart={(e) => e.dataTransfer.setData(sectionDragType, section.id)}
          onClick={() => layout().toggleSectionCollapsed(section.id)}
        >
          <IconGripVertical size={12} className="qm-muted" />
          {section.collapsed ? <IconChevronRight size={12} /> : <IconChevronDown size={12} />}
          <span className="qm-section__title">{sectionTitle(section)}</span>
          <span className="qm-spacer" />
          <SectionHeaderActions id={section.id} />
          {placementAllowed(section.id, "home") && (
            <button type="button" className="qm-icon-btn" title={t("panels.moveToHome")} aria-label={t("panels.moveToHome")} onClick={(e) => { e.stopPropagation(); layout().moveSection(section.id, "home"); }}>
              <IconHome size={13} />
            </button>
          )}
          <button type="button" className="qm-icon-btn" title={t("panels.detachFloating")} aria-label={t("panels.detachFloating")} onClick={(e) => { e.stopPropagation(); layout().floatSection(section.id); }}>
            <IconWindowMaximize size={13} />
          </button>
          <button type="button" className="qm-icon-btn" title={t("common.hideSection")} aria-label={t("common.hideSection")} onClick={(e) => { e.stopPropagation(); layout().setSectionVisibility(section.id, false); }}>
            <IconEyeOff size={13} />
          </button>
        </header>
        {!section.collapsed && <SectionBody section={section} />}
      </section>
      {!section.collapsed && (
        <div className="qm-section__resize" title={t("panels.dragAdjustHeight")} onPointerDown={startResize} onDoubleClick={() => layout().setSectionHeight(section.id, null)} />
      )}
    </>
  );
}

export function SidePanel({ side }: { side: "left" | "right" }) {
  const { t } = useI18n();
  const open = useLayoutStore((s) => (side === "left" ? s.leftPanelOpen : s.rightPanelOpen));
  const minimized = useLayoutStore((s) => (side === "left" ? s.leftPanelMinimized : s.rightPanelMinimized));
  const width = useLayoutStore((s) => (side === "left" ? s.leftPanelWidth : s.rightPanelWidth));
  const all = useLayoutStore((s) => s.sections);
  const noteOpen = useNotesStore((s) => s.activeRel !== null);
  const [dropping, setDropping] = useState(false);
  if (!open) return null;

  const placed = inPlacement(all, side).filter((s) => hasSectionBody(s.id));
  const shown = placed.filter((s) => noteOpen || registryEntry(s.id)?.scope !== "note");
  const layout = useLayoutStore.getState;
  const label = t(side === "left" ? "panels.leftPanel" : "panels.rightPanel");

  const dropHandlers = {
    onDragOver: (e: React.DragEvent) => {
      if (!e.dataTransfer.types.includes(sectionDragType)) return;
      e.preventDefault();
      setDropping(true);
    },
    onDragLeave: () => setDropping(false),
    onDrop: (e: React.DragEvent) => {
      setDropping(false);
      const id = e.dataTransfer.getData(sectionDragType);
      if (!id || !registryEntry(id)) return;
      e.preventDefault();
      layout().dockSection(id, side);
    },
  };

  if (minimized) {
    const Expand = side === "left" ? IconLayoutSidebarLeftExpand : IconLayoutSidebarRightExpand;
    const expand = () => (side === "left" ? layout().setLeftPanelMinimized(false) : layout().setRightPanelMinimized(false));
    return (
      <aside className={`qm-panel-strip qm-panel-strip--${side}`} data-panel-side={side} aria-label={t(side === "left" ? "panels.leftPanelMinimized" : "panels.rightPanelMinimized")}>
        <button type="button" className="qm-tb-btn" title={t(side === "left" ? "panels.expandLeftPanel" : "panels.expandRightPanel")} aria-label={t(side === "left" ? "panels.expandLeftPanel" : "panels.expandRightPanel")} onClick={expand}>
          <Expand size={16} stroke={1.6} />
        </button>
        {shown.map((s) => (
          <button key={s.id} type="button" className="qm-tb-btn" title={t("panels.clickToExpand", { title: sectionTitle(s) })} aria-label={t("panels.clickToExpand", { title: sectionTitle(s) })} onClick={expand}>
            <SectionIcon name={s.icon} size={16} />
          </button>
        ))}
      </aside>
    );
  }

  const startResize = (event: React.PointerEvent) => {
    event.preventDefault();
    const startX = event.clientX;
    const move = (e: PointerEvent) =>
      side === "left" ? layout().setLeftPanelWidth(e.clientX) : layout().setRightPanelWidth(width + startX - e.clientX);
    followPointer(move);
  };

  return (
    <aside className={`qm-panel qm-panel--${side}`} data-panel-side={side} style={{ width }} aria-label={label} {...dropHandlers}>
      <div className="qm-panel__sections">
        {placed.length === 0 ? (
          <div className="qm-panel__empty">
            <p>{t(side === "left" ? "panels.noSectionsLeft" : "panels.noSectionsRight")}</p>
            <p className="qm-muted">{t("panels.dragSectionsHelp")}</p>
          </div>
        ) : (
          shown.map((s) => <PanelSection key={s.id} section={s} />)
        )}
        {dropping && <div className="qm-panel__drop">{t("panels.dropSectionHere")}</div>}
      </div>
      <div className={`qm-panel__resize qm-panel__resize--${side}`} title={t("panels.dragResizeSidebar")} onPointerDown={startResize} />
    </aside>
  );
}
