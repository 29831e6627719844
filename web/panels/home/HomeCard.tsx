import { IconDots, IconGripVertical, IconMinus, IconPlus, IconX } from "@tabler/icons-react";
import { useState, type CSSProperties } from "react";
import { translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { NoteIcon } from "../../app/icons/NoteIcon";
import { undoableLayoutChange, useLayoutStore } from "../../app/stores/layoutStore";
import { SectionIcon } from "../../app/icons/SectionIcon";
import { sectionDragType } from "../../app/model/dragTypes";
import { isNoteCard, noteCardPath, placementAllowed, registryEntry, type SectionRecord } from "../../app/model/sections";
import { useIndexStore } from "../../app/stores/indexStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import { formatCols, heightStep, maxHomeHeight, minHomeHeight, nextTextScale, widthStep } from "../../app/model/homeRules";
import { MenuDivider, MenuItem, MenuLabel, Popover } from "./Popover";
import { bareWidgets, useWidgetState, widgetBody } from "./widgets";
import { sectionTitle } from "../../app/i18n/sectionTitle";

export type ResizeEdge = "width" | "height" | "corner";

export interface LiveBox {
  cols: number;
  height: number | undefined;
}

export interface HomeCardProps {
  section: SectionRecord;
  index: number;
  count: number;
  span: number;
  stretch: boolean;
  editing: boolean;
  snap: boolean;
  live: LiveBox | null;
  dragSource: boolean;
  onResizeStart(event: React.PointerEvent, edge: ResizeEdge): void;
}

export function useCardTitle(section: SectionRecord): string {
  const note = useIndexStore((s) => (isNoteCard(section.id) ? s.notesMap.get(noteCardPath(section.id)) : undefined));
  if (isNoteCard(section.id)) return note?.title || noteCardPath(section.id).replace(/^.*\//, "").replace(/\.md$/i, "");
  return registryEntry(section.id) ? sectionTitle(section) : section.title || translate("home.view.thatWidget");
}

/** Removes a card from Home with an undo toast; a note card goes away, a widget is hidden. */
export function removeFromHome(section: SectionRecord, title: string): void {
  const message = isNoteCard(section.id) ? translate("home.widget.noteCardRemoved") : translate("home.widget.widgetRemoved", { title });
  undoableLayoutChange(message, () => useLayoutStore.getState().moveSection(section.id, "hidden"));
}

function moveToPanel(section: SectionRecord, title: string, side: "left" | "right"): void {
  const key = side === "left" ? "home.widget.movedToLeft" : "home.widget.movedToRight";
  undoableLayoutChange(translate(key, { title }), () => useLayoutStore.getState().dockSection(section.id, side));
}

/** One card on Home: its head (title, badge, edit controls), its body and its resize handles. */
export function HomeCard(props: HomeCardProps) {
  const { section, index, count, span, stretch, editing, snap, live, dragSource, onResizeStart } = props;
  const { t } = useI18n();
  const title = useCardTitle(section);
  const { badge, emptyText } = useWidgetState(section.id);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const noteCard = isNoteCard(section.id);
  const noteIcon = useIndexStore((s) => (noteCard ? s.notesMap.get(noteCardPath(section.id))?.icon : undefined));
  const layout = useLayoutStore.getState;
  const empty = !editing && emptyText !== null;
  const bare = bareWidgets.has(section.id);
  const cols = live?.cols ?? span;
  const height = live ? live.height : section.homeHeight;
  const scale = noteCard ? section.homeTextScale : undefined;
  const percent = Math.round((scale ?? 1) * 100);

  const openMenu = (x: number, y: number) => {
    window.dispatchEvent(new Event("qm-close-context-menus"));
    setMenu({ x, y });
  };
  const close = () => setMenu(null);
  const run = (action: () => void) => () => {
    close();
    action();
  };
  const dragProps = {
    draggable: true,
    onDragStart: (e: React.DragEvent) => {
      e.dataTransfer.setData(sectionDragType, section.id);
      e.dataTransfer.effectAllowed = "move";
    },
  };

  const style: CSSProperties & Record<string, string | number> = {
    "--home-span": cols,
    ...(height !== undefined ? { "--home-h": `${height}px` } : {}),
    ...(scale !== undefined ? { "--home-text-scale": scale } : {}),
  };
  const classes = [
    "qm-home-widget",
    editing && "is-customizing",
    dragSource && "is-drag-source",
    bare && "is-bare",
    empty && "is-empty",
    stretch && height === undefined && !empty && "is-stretch",
    height !== undefined && "has-height",
    live && "is-resizing",
    scale !== undefined && "has-text-scale",
  ].filter(Boolean);

  const drawnHeight = () => document.querySelector<HTMLElement>(`[data-widget="${CSS.escape(section.id)}"]`)?.getBoundingClientRect().height ?? 200;
  const readout =
    height !== undefined
      ? t("home.widget.sizeReadout", { cols: formatCols(cols), height: Math.round(height) })
      : t("home.widget.widthReadout", { cols: formatCols(cols) });

  return (
    <article className={classes.join(" ")} data-widget={section.id} style={style} aria-label={title}>
      {(editing || !bare) && (
        <header
          className="qm-home-widget-head"
          {...dragProps}
          onContextMenu={(e) => {
            if (editing) return;
            e.preventDefault();
            openMenu(e.clientX, e.clientY);
          }}
        >
          {editing && <IconGripVertical size={14} className="qm-home-grip" aria-hidden />}
          {noteCard ? <NoteIcon value={noteIcon ?? undefined} size="sm" fallback={<SectionIcon name="FileText" />} /> : <SectionIcon name={section.icon} />}
          <span className="qm-home-widget-title">{title}</span>
          {badge && !empty && <span className="qm-home-widget-badge">{badge}</span>}
          {empty && <span className="qm-home-widget-empty">{emptyText}</span>}
          <span className="qm-spacer" />
          {editing && noteCard && (
            <span className="qm-home-textsize" role="group">
              <button type="button" className="qm-icon-btn" title={t("home.widget.smallerText")} aria-label={t("home.widget.smallerText")} disabled={(scale ?? 1) <= 0.85} onClick={() => layout().setHomeTextScale(section.id, nextTextScale(scale, -1))}>
                <IconMinus size={12} />
              </button>
              <span className="qm-home-readout">{t("home.widget.textPercent", { percent })}</span>
              <button type="button" className="qm-icon-btn" title={t("home.widget.largerText")} aria-label={t("home.widget.largerText")} disabled={(scale ?? 1) >= 2} onClick={() => layout().setHomeTextScale(section.id, nextTextScale(scale, 1))}>
                <IconPlus size={12} />
              </button>
            </span>
          )}
          {editing && <span className="qm-home-readout">{readout}</span>}
          {editing ? (
            <button type="button" className="qm-icon-btn" title={t("home.widget.removeFromHome")} aria-label={t("home.widget.removeTitleFromHome", { title })} onClick={() => removeFromHome(section, title)}>
              <IconX size={13} />
            </button>
          ) : (
            <button
              type="button"
              className="qm-icon-btn qm-home-more"
              title={t("home.widget.optionsLabel", { title })}
              aria-label={t("home.widget.optionsLabel", { title })}
              aria-haspopup="menu"
              onClick={(e) => {
                const box = e.currentTarget.getBoundingClientRect();
                openMenu(box.right - 220, box.bottom + 4);
              }}
            >
              <IconDots size={14} />
            </button>
          )}
        </header>
      )}
      {bare && !editing && (
        <button
          type="button"
          className="qm-icon-btn qm-home-more qm-home-more--corner"
          title={t("home.widget.optionsLabel", { title })}
          aria-label={t("home.widget.optionsLabel", { title })}
          {...dragProps}
          onClick={(e) => {
            const box = e.currentTarget.getBoundingClientRect();
            openMenu(box.right - 220, box.bottom + 4);
          }}
        >
          <IconDots size={14} />
        </button>
      )}
      {!empty && (
        <div className="qm-home-widget-body" style={scale !== undefined ? { fontSize: `calc(1em * ${scale})` } : undefined}>
          {widgetBody(section.id, "home")}
        </div>
      )}
      {editing && !empty && (
        <>
          <div
            className="qm-home-resize qm-home-resize--width"
            role="slider"
            tabIndex={0}
            aria-label={t("home.widget.resizeAria", { title })}
            aria-valuemin={2}
            aria-valuemax={12}
            aria-valuenow={Math.round(cols * 10) / 10}
            aria-valuetext={t("home.widget.widthReadout", { cols: formatCols(cols) })}
            title={t("home.widget.resizeHint")}
            onPointerDown={(e) => onResizeStart(e, "width")}
            onKeyDown={(e) => {
              const dir = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
              if (!dir) return;
              e.preventDefault();
              layout().setHomeCols(section.id, widthStep(span, dir, snap));
            }}
          />
          <div
            className="qm-home-resize qm-home-resize--height"
            role="slider"
            tabIndex={0}
            aria-label={t("home.widget.resizeHeightAria", { title })}
            aria-valuemin={minHomeHeight}
            aria-valuemax={maxHomeHeight}
            aria-valuenow={height ?? undefined}
            aria-valuetext={height !== undefined ? t("home.widget.heightReadout", { height: Math.round(height) }) : t("home.widget.heightAuto")}
            title={t("home.widget.resizeHeightHint")}
            onPointerDown={(e) => onResizeStart(e, "height")}
            onDoubleClick={() => layout().setHomeHeight(section.id, null)}
            onKeyDown={(e) => {
              const dir = e.key === "ArrowDown" ? 1 : e.key === "ArrowUp" ? -1 : 0;
              if (!dir) return;
              e.preventDefault();
              layout().setHomeHeight(section.id, heightStep(section.homeHeight ?? drawnHeight(), dir, snap));
            }}
          />
          <div className="qm-home-resize qm-home-resize--corner" title={t("home.widget.resizeCornerHint")} onPointerDown={(e) => onResizeStart(e, "corner")} />
        </>
      )}
      {menu && (
        <Popover x={menu.x} y={menu.y} width={220} label={t("home.widget.optionsLabel", { title })} onClose={close}>
          {noteCard && (
            <>
              <MenuItem label={t("home.widget.openNote")} onClick={run(() => void useTabsStore.getState().openTab(noteCardPath(section.id)))} />
              <MenuLabel>{t("home.widget.textSizeLabel", { percent })}</MenuLabel>
              <MenuItem label={t("home.widget.largerText")} disabled={(scale ?? 1) >= 2} onClick={run(() => layout().setHomeTextScale(section.id, nextTextScale(scale, 1)))} />
              <MenuItem label={t("home.widget.smallerText")} disabled={(scale ?? 1) <= 0.85} onClick={run(() => layout().setHomeTextScale(section.id, nextTextScale(scale, -1)))} />
              {scale !== undefined && <MenuItem label={t("home.widget.normalText")} onClick={run(() => layout().setHomeTextScale(section.id, null))} />}
              <MenuDivider />
            </>
          )}
          {(section.homeCols !== undefined || section.homeHeight !== undefined) && (
            <MenuItem label={t("home.widget.resetSize")} onClick={run(() => (layout().setHomeCols(section.id, null), layout().setHomeHeight(section.id, null)))} />
          )}
          <MenuItem label={t("home.widget.moveUp")} disabled={index === 0} onClick={run(() => layout().moveSection(section.id, "home", index - 1))} />
          <MenuItem label={t("home.widget.moveDown")} disabled={index === count - 1} onClick={run(() => layout().moveSection(section.id, "home", index + 2))} />
          {placementAllowed(section.id, "left") && (
            <>
              <MenuItem label={t("home.widget.moveToLeft")} onClick={run(() => moveToPanel(section, title, "left"))} />
              <MenuItem label={t("home.widget.moveToRight")} onClick={run(() => moveToPanel(section, title, "right"))} />
            </>
          )}
          <MenuDivider />
          <MenuItem
            label={t(noteCard ? "home.widget.removeCardFromHome" : "home.widget.removeFromHome")}
            danger
            onClick={run(() => removeFromHome(section, title))}
          />
        </Popover>
      )}
    </article>
  );
}
