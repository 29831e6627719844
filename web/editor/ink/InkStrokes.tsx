import { memo } from "react";
import { decodeInkPoints, type InkStroke } from "./inkDocument";
import { inkFill, inkStrokePath, strokeOpacity } from "./inkGeometry";

// Outlines are costly to compute and strokes never change once drawn: one path per stroke object.
const paths = new WeakMap<InkStroke, string>();

function strokePath(stroke: InkStroke): string {
  let d = paths.get(stroke);
  if (d === undefined) {
    d = inkStrokePath(decodeInkPoints(stroke.p), stroke.t, stroke.z);
    paths.set(stroke, d);
  }
  return d;
}

/** The drawing's strokes as an SVG; the page marks highlighter strokes by class instead. */
export const InkStrokes = memo(function InkStrokes(props: { strokes: readonly InkStroke[]; width: number; height: number; classHighlighter?: boolean }) {
  return (
    <svg className="qm-ink-svg" viewBox={`0 0 ${props.width} ${props.height}`} width="100%" height="100%" preserveAspectRatio="none" aria-hidden="true">
      {props.strokes.map((stroke, i) =>
        props.classHighlighter ? (
          <path key={i} d={strokePath(stroke)} fill={inkFill(stroke.c)} className={stroke.t === "highlighter" ? "qm-ink-stroke-hl" : undefined} />
        ) : (
          <path key={i} d={strokePath(stroke)} fill={inkFill(stroke.c)} opacity={strokeOpacity(stroke)} />
        ),
      )}
    </svg>
  );
});
