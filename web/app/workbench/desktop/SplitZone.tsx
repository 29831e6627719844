import { IconColumns2 } from "@tabler/icons-react";
import { useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/useI18n";
import { useTabsStore } from "../../stores/tabsStore";
import { SplitPane } from "./SplitPane";
import { followPointer } from "../../model/followPointer";
import { droppedNote } from "../../model/dragTypes";

/** The main pane and, when the split is shown, the split pane beside it with a draggable divider. */
export function SplitZone({ main, narrow }: { main: ReactNode; narrow: boolean }) {
  const { t } = useI18n();
  const splitActive = useTabsStore((s) => s.splitActive);
  const ratio = useTabsStore((s) => s.splitRatio);
  const secondary = useTabsStore((s) => s.secondaryTab);
  const zone = useRef<HTMLDivElement>(null);
  const [dropHover, setDropHover] = useState(false);
  const shown = splitActive && !narrow;

  const onRightHalf = (x: number) => {
    const box = zone.current?.getBoundingClientRect();
    return box ? x > box.left + box.width / 2 : false;
  };
  const startDrag = (event: React.PointerEvent) => {
    event.preventDefault();
    const box = zone.current?.getBoundingClientRect();
    if (!box) return;
    const move = (e: PointerEvent) => useTabsStore.getState().setSplitRatio((e.clientX - box.left) / box.width);
    followPointer(move);
  };

  return (
    <div
      ref={zone}
      className="qm-split-zone"
      onDragOver={(e) => {
        if (narrow) return;
        const hover = onRightHalf(e.clientX);
        if (hover) e.preventDefault();
        if (hover !== dropHover) {
          setDropHover(hover);
          window.dispatchEvent(new CustomEvent("qm-split-drag-hover", { detail: { active: hover } }));
        }
      }}
      onDragLeave={() => setDropHover(false)}
      onDrop={(e) => {
        setDropHover(false);
        if (narrow || !onRightHalf(e.clientX)) return;
        const rel = droppedNote(e.dataTransfer);
        if (!rel) return;
        e.preventDefault();
        const tabs = useTabsStore.getState();
        void tabs.openTab(rel, "secondary").then((ok) => ok && tabs.setSplitActive(true));
      }}
    >
      <div className="qm-split-zone__main" style={shown ? { flex: `0 0 ${ratio * 100}%` } : undefined}>
        {main}
      </div>
      {shown && (
        <>
          <div
            className="qm-split-zone__divider"
            role="separator"
            aria-orientation="vertical"
            onPointerDown={startDrag}
            onDoubleClick={() => useTabsStore.getState().setSplitRatio(0.5)}
          />
          <div className="qm-split-zone__side">
            {secondary ? (
              <SplitPane rel={secondary} />
            ) : (
              <div className="qm-split-empty">
                <p className="qm-muted">{t("split.empty")}</p>
                <button type="button" className="qm-btn" onClick={() => useTabsStore.getState().toggleSplit()}>
                  <IconColumns2 size={14} /> {t("split.close")}
                </button>
              </div>
            )}
          </div>
        </>
      )}
      {dropHover && !shown && <div className="qm-split-zone__drop" aria-hidden />}
    </div>
  );
}
