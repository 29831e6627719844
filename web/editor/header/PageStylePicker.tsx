import { IconCheck } from "@tabler/icons-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { headerText } from "./headerText";
import { kPageStyles, type PageStyle } from "./pageStyle";

const labelKey = { plain: "pagePlain", ruled: "pageRuled", grid: "pageGrid", dots: "pageDots", paper: "pagePaper" } as const;
export const pageStyleLabel = (style: PageStyle) => headerText(labelKey[style]);

export interface PageStylePickerProps {
  current: PageStyle;
  onSelect(style: PageStyle): void;
  onClose(): void;
  trigger: HTMLElement | null;
}

/** The popover listing the page styles, 6 pixels below its trigger. */
export function PageStylePicker({ current, onSelect, onClose, trigger }: PageStylePickerProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState({ top: 0, left: 0 });
  useLayoutEffect(() => {
    if (!trigger) return;
    const box = trigger.getBoundingClientRect();
    setAt({ top: box.bottom + 6, left: box.left });
  }, [trigger]);
  useEffect(() => {
    const onPointer = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!ref.current?.contains(target) && !trigger?.contains(target)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose, trigger]);
  return (
    <div ref={ref} className="qm-page-picker" role="menu" aria-label={headerText("pageStyle")} style={{ top: at.top, left: at.left }}>
      {kPageStyles.map((style) => (
        <button key={style} type="button" role="menuitemradio" aria-checked={style === current} className="qm-page-picker-item" onClick={() => onSelect(style)}>
          <span className={`qm-page-swatch qm-page-swatch-${style}`} aria-hidden="true" />
          <span className="qm-page-picker-label">{pageStyleLabel(style)}</span>
          {style === current && <IconCheck size={14} stroke={2} />}
        </button>
      ))}
      <p className="qm-page-picker-help">{headerText("pageHelp")}</p>
    </div>
  );
}
