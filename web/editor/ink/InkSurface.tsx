import type { InkStroke } from "./inkDocument";
import { inkText } from "./inkStrings";
import { InkStrokes } from "./InkStrokes";
import type { useInkSurface } from "./useInkSurface";

/** The drawing surface of both views: the strokes, and the live preview while drawing. */
export function InkSurface(props: {
  surface: ReturnType<typeof useInkSurface>;
  className: string;
  strokes: readonly InkStroke[];
  width: number;
  height: number;
  editable: boolean;
  drawWithFinger: boolean;
  classHighlighter?: boolean;
  style?: React.CSSProperties;
}) {
  const { surface } = props;
  return (
    <div
      ref={surface.surfaceRef}
      className={props.className}
      style={props.style}
      role="img"
      aria-label={inkText("surface")}
      data-ink-ui="true"
      data-editable={props.editable ? "true" : undefined}
      data-pen-active={surface.penHover ? "true" : undefined}
      data-draw-finger={props.drawWithFinger ? "true" : undefined}
      {...surface.handlers}
    >
      <InkStrokes strokes={props.strokes} width={props.width} height={props.height} classHighlighter={props.classHighlighter} />
      {props.editable && <canvas ref={surface.canvasRef} className="qm-ink-canvas" width={props.width} height={props.height} />}
    </div>
  );
}
