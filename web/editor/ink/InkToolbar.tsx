import {
  IconArrowBackUp,
  IconArrowForwardUp,
  IconDownload,
  IconEraser,
  IconHandFinger,
  IconHighlight,
  IconPencil,
  IconPlus,
  IconTrash,
} from "@tabler/icons-react";
import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import "./ink.css";
import { isHexColor, kInkColorNames, type InkColorName } from "./inkDocument";
import { inkHost } from "./inkHost";
import { inkText } from "./inkStrings";
import type { InkToolChoice } from "./useInkSurface";

export const kMaxCustomColors = 12;
export const kStrokeSizes = [
  { size: 2, label: "fine" },
  { size: 4, label: "medium" },
  { size: 8, label: "thick" },
] as const;

const colorLabels: Record<InkColorName, Parameters<typeof inkText>[0]> = {
  ink: "colorInk",
  blue: "colorBlue",
  red: "colorRed",
  green: "colorGreen",
  orange: "colorOrange",
  purple: "colorPurple",
};

/** The custom colours a toolbar offers: the valid ones of the stored list, at most twelve. */
export function offeredColors(stored: readonly string[]): string[] {
  return stored.filter(isHexColor).map((c) => c.toLowerCase()).slice(0, kMaxCustomColors);
}

/** The stored list after picking `picked`; null when it stays as it is. */
export function colorsAfterPick(stored: readonly string[], picked: string): string[] | null {
  const color = picked.toLowerCase();
  const offered = offeredColors(stored);
  if (!isHexColor(color) || offered.includes(color) || offered.length >= kMaxCustomColors) return null;
  return [...offered, color];
}

export interface InkToolbarProps {
  className?: string;
  /** Drawing is possible: tools are shown. */
  editable: boolean;
  tool: InkToolChoice;
  onTool(tool: InkToolChoice): void;
  color: string;
  onColor(color: string): void;
  size: number;
  onSize(size: number): void;
  canUndo: boolean;
  canRedo: boolean;
  onUndo(): void;
  onRedo(): void;
  onClear(): void;
  onExport(): void;
  surfaceRef: RefObject<HTMLElement | null>;
  /** More buttons at the right end (the handwriting page's). */
  extra?: ReactNode;
}

function ToolButton(props: { label: string; pressed?: boolean; disabled?: boolean; onClick(): void; children: ReactNode; className?: string; onContextMenu?(e: React.MouseEvent): void }) {
  return (
    <button
      type="button"
      className={`qm-ink-btn${props.pressed ? " qm-ink-btn--on" : ""}${props.className ? ` ${props.className}` : ""}`}
      title={props.label}
      aria-label={props.label}
      aria-pressed={props.pressed}
      disabled={props.disabled}
      onClick={props.onClick}
      onContextMenu={props.onContextMenu}
    >
      {props.children}
    </button>
  );
}

export function InkToolbar(props: InkToolbarProps) {
  const host = inkHost();
  const settings = host.useSettings();
  const custom = offeredColors(settings.inkColors);
  const picker = useRef<HTMLInputElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const customRef = useRef(settings.inkColors);
  customRef.current = settings.inkColors;

  // The chooser's final choice only: "input" events come while the user is still choosing.
  useEffect(() => {
    const input = picker.current;
    if (!input) return;
    const onChange = () => {
      const color = input.value.toLowerCase();
      if (!isHexColor(color)) return;
      propsRef.current.onColor(color);
      const next = colorsAfterPick(customRef.current, color);
      if (next) inkHost().setInkColors(next);
    };
    input.addEventListener("change", onChange);
    return () => input.removeEventListener("change", onChange);
  }, [props.editable]);

  const openPicker = () => {
    const input = picker.current;
    if (!input) return;
    const preset = isHexColor(props.color)
      ? props.color
      : props.surfaceRef.current
        ? getComputedStyle(props.surfaceRef.current).getPropertyValue(`--ink-${props.color}`).trim()
        : "";
    input.value = isHexColor(preset) ? preset.toLowerCase() : "#000000";
    input.click();
  };

  const removeColor = (event: React.MouseEvent, color: string) => {
    event.preventDefault();
    host.setInkColors(offeredColors(settings.inkColors).filter((c) => c !== color));
    if (props.color === color) props.onColor("ink");
  };

  return (
    <div className={`qm-ink-toolbar${props.className ? ` ${props.className}` : ""}`} role="toolbar" aria-label={inkText("toolbar")} data-ink-ui="true">
      {props.editable && (
        <div className="qm-ink-tools">
          <div className="qm-ink-group">
            <ToolButton label={inkText("pen")} pressed={props.tool === "pen"} onClick={() => props.onTool("pen")}>
              <IconPencil size={15} stroke={1.7} />
            </ToolButton>
            <ToolButton label={inkText("highlighter")} pressed={props.tool === "highlighter"} onClick={() => props.onTool("highlighter")}>
              <IconHighlight size={15} stroke={1.7} />
            </ToolButton>
            <ToolButton label={inkText("eraser")} pressed={props.tool === "eraser"} onClick={() => props.onTool("eraser")}>
              <IconEraser size={15} stroke={1.7} />
            </ToolButton>
          </div>
          <div className="qm-ink-group">
            {kInkColorNames.map((name) => (
              <ToolButton key={name} label={inkText(colorLabels[name])} pressed={props.color === name} onClick={() => props.onColor(name)} className="qm-ink-swatch">
                <span className="qm-ink-swatch__dot" style={{ background: `var(--ink-${name})` }} />
              </ToolButton>
            ))}
            {custom.map((color) => (
              <ToolButton
                key={color}
                label={inkText("customColor", { color })}
                pressed={props.color === color}
                onClick={() => props.onColor(color)}
                onContextMenu={(e) => removeColor(e, color)}
                className="qm-ink-swatch"
              >
                <span className="qm-ink-swatch__dot" style={{ background: color }} />
              </ToolButton>
            ))}
            {custom.length < kMaxCustomColors && (
              <ToolButton label={inkText("addColor")} onClick={openPicker}>
                <IconPlus size={14} stroke={1.8} />
              </ToolButton>
            )}
            <input ref={picker} type="color" className="qm-ink-picker" tabIndex={-1} aria-hidden="true" />
          </div>
          <div className="qm-ink-group">
            {kStrokeSizes.map(({ size, label }) => (
              <ToolButton key={size} label={inkText(label)} pressed={props.size === size} onClick={() => props.onSize(size)}>
                <span className="qm-ink-size" style={{ width: size + 2, height: size + 2 }} />
              </ToolButton>
            ))}
          </div>
          <div className="qm-ink-group">
            <ToolButton label={inkText("undo")} disabled={!props.canUndo} onClick={props.onUndo}>
              <IconArrowBackUp size={15} stroke={1.7} />
            </ToolButton>
            <ToolButton label={inkText("redo")} disabled={!props.canRedo} onClick={props.onRedo}>
              <IconArrowForwardUp size={15} stroke={1.7} />
            </ToolButton>
            <ToolButton label={inkText("clear")} onClick={props.onClear}>
              <IconTrash size={15} stroke={1.7} />
            </ToolButton>
          </div>
        </div>
      )}
      <div className="qm-ink-group qm-ink-group--end">
        {host.isMobile() && props.editable && (
          <ToolButton label={inkText("finger")} pressed={settings.drawWithFinger} onClick={() => host.setDrawWithFinger(!settings.drawWithFinger)}>
            <IconHandFinger size={15} stroke={1.7} />
          </ToolButton>
        )}
        {props.extra}
        <ToolButton label={inkText("exportSvg")} onClick={props.onExport}>
          <IconDownload size={15} stroke={1.7} />
        </ToolButton>
      </div>
    </div>
  );
}
