import { IconChevronDown, IconChevronRight, IconEyeOff, IconGripVertical, IconLayoutSidebarLeftExpand, IconLayoutSidebarRightExpand } from "@tabler/icons-react";
import { useEffect } from "react";
import { useI18n } from "../../i18n/useI18n";
import { inPlacement, reclampFloatingRect } from "../../model/layoutRules";
import { useLayoutStore } from "../../stores/layoutStore";
import { hasSectionBody, SectionBody, SectionHeaderActions } from "./SidePanel";
import { SectionIcon } from "../../icons/SectionIcon";
import { sectionDragType } from "../../model/dragTypes";
import type { Rect, SectionRecord } from "../../model/sections";
import { followPointer } from "../../model/followPointer";
import { sectionTitle } from "../../i18n/sectionTitle";

const fallbackRect: Rect = { x: 280, y: 90, width: 320, height: 420 };
const view = () => ({ width: window.innerWidth, height: window.innerHeight });

function FloatingSection({ section }: { section: SectionRecord }) {
  const { t } = useI18n();
  const layout = useLayoutStore.getState;
  const rect = section.floatingPos ?? fallbackRect;

  useEffect(() => {
    // Keep the window reachable when it is first drawn and whenever the main window resizes.
    const fit = () => {
      const current = layout().sections.find((s) => s.id === section.id)?.floatingPos ?? fallbackRect;
      const next = reclampFloatingRect(current, view());
      if (JSON.stringify(next) !== JSON.stringify(current)) layout().updateFloatingPos(section.id, next);
    };
    fit();
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, [section.id, layout]);

  const drag = (event: React.PointerEvent, resize: boolean) => {
    if (event.button !== 0 || (event.target as Element).closest("button")) return;
    event.preventDefault();
    const start = { x: event.clientX, y: event.clientY, rect };
    const move = (e: PointerEvent) => {
      const dx = e.clientX - start.x;
      const dy = e.clientY - start.y;
      const w = window.innerWidth;
      const h = window.innerHeight;
      if (resize) {
        layout().updateFloatingPos(section.id, {
          width: Math.min(Math.max(200, start.rect.width + dx), w - start.rect.x - 20),
          height: Math.min(Math.max(100, start.rect.height + dy), h - start.rect.y - 20),
        });
      } else {
        layout().updateFloatingPos(section.id, {
          x: Math.min(Math.max(10, start.rect.x + dx), w - 80),
          y: Math.min(Math.max(34, start.rect.y + dy), h - 60),
        });
      }
    };
    followPointer(move);
  };

  return (
    <section
      className="qm-floating"
      aria-label={t("panels.floatingPanelAria", { title: sectionTitle(section) })}
      style={{ left: rect.x, top: rect.y, width: rect.width, height: section.collapsed ? undefined : rect.height }}
    >
      <header
        className="qm-floating__header"
        title={t("panels.dragHeaderFloating")}
        draggable
        onDragStart={(e) => e.dataTransfer.setData(sectionDragType, section.id)}
        onPointerDown={(e) => drag(e, false)}
      >
        <IconGripVertical size={12} className="qm-muted" />
        <button type="button" className="qm-icon-btn" aria-label={t(section.collapsed ? "common.expand" : "common.collapse")} onClick={() => layout().toggleSectionCollapsed(section.id)}>
          {section.collapsed ? <IconChevronRight size={12} /> : <IconChevronDown size={12} />}
        </button>
        <SectionIcon name={section.icon} size={13} />
        <span className="qm-section__title">{sectionTitle(section)}</span>
        <span className="qm-spacer" />
        <SectionHeaderActions id={section.id} />
        <button type="button" className="qm-icon-btn" title={t("panels.dockLeft")} aria-label={t("panels.dockLeft")} onClick={() => layout().dockSection(section.id, "left")}>
          <IconLayoutSidebarLeftExpand size={13} />
        </button>
        <button type="button" className="qm-icon-btn" title={t("panels.dockRight")} aria-label={t("panels.dockRight")} onClick={() => layout().dockSection(section.id, "right")}>
          <IconLayoutSidebarRightExpand size={13} />
        </button>
        <button type="button" className="qm-icon-btn" title={t("common.hideSection")} aria-label={t("common.hideSection")} onClick={() => layout().setSectionVisibility(section.id, false)}>
          <IconEyeOff size={13} />
        </button>
      </header>
      {!section.collapsed && <SectionBody section={section} />}
      {!section.collapsed && <div className="qm-floating__resize" title={t("common.dragToResize")} onPointerDown={(e) => drag(e, true)} />}
    </section>
  );
}

/** Sections placed in windows of their own, drawn above the panels. */
export function FloatingSections() {
  const sections = useLayoutStore((s) => s.sections);
  return (
    <>
      {inPlacement(sections, "floating").filter((s) => hasSectionBody(s.id)).map((s) => (
        <FloatingSection key={s.id} section={s} />
      ))}
    </>
  );
}
