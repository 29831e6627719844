import { getStroke } from "perfect-freehand";
import {
  decodeInkPoints,
  emptyInkDocument,
  encodeInkPoints,
  isHexColor,
  kCanvasPageHeight,
  parseInkDocument,
  serializeInkDocument,
  type InkDocument,
  type InkPoint,
  type InkStroke,
  type InkTool,
} from "./inkDocument";

export const kMinInkHeight = 160;
export const kMaxInkHeight = 2400;
export const kLargeInkChars = 256 * 1024;
export const kBlockEraseRadius = 18;
export const kHighlighterOpacity = 0.35;

/** The filled outline of a stroke as an SVG path; no points give an empty path. */
export function inkStrokePath(points: readonly InkPoint[], tool: InkTool, size: number): string {
  if (!points.length) return "";
  const input = points.map((p) => [p.x, p.y, p.pressure ?? 0.5]);
  const options =
    tool === "highlighter"
      ? { size: 3 * size, thinning: 0.1, smoothing: 0.8, streamline: 0.5 }
      : { size, thinning: 0.5, smoothing: 0.5, streamline: 0.5 };
  const outline = getStroke(input, options);
  const n = outline.length;
  if (!n) return "";
  const items: (string | number)[] = ["M", outline[0][0], outline[0][1], "Q"];
  for (let i = 0; i < n; i++) {
    const [x0, y0] = outline[i];
    const [x1, y1] = outline[(i + 1) % n];
    items.push(x0, y0, (x0 + x1) / 2, (y0 + y1) / 2);
  }
  items.push("Z");
  return items.join(" ");
}

// The light theme's inks, for where the theme's variables are missing (an exported note).
const kInkFallback: Record<string, string> = {
  ink: "#1b1a17",
  blue: "#2563eb",
  red: "#dc2626",
  green: "#16a34a",
  orange: "#ea580c",
  purple: "#9333ea",
};

/** How a stroke colour is painted: named colours follow the theme through their variable. */
export function inkFill(color: string): string {
  return isHexColor(color) ? color : `var(--ink-${color}, ${kInkFallback[color] ?? "currentColor"})`;
}

export const strokeOpacity = (stroke: Pick<InkStroke, "t">) => (stroke.t === "highlighter" ? kHighlighterOpacity : 1);

const escapeAttr = (s: string) => s.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

/** A stand-alone SVG of the drawing; `lookup` turns a colour name into a paint. */
export function inkDrawingSvg(document: InkDocument, lookup: (name: string) => string): string {
  const paths = document.s.map((stroke) => {
    const d = inkStrokePath(decodeInkPoints(stroke.p), stroke.t, stroke.z);
    const fill = isHexColor(stroke.c) ? stroke.c : lookup(stroke.c);
    return `<path d="${d}" fill="${escapeAttr(fill)}" opacity="${strokeOpacity(stroke)}"/>`;
  });
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${document.w} ${document.h}" width="100%" height="100%" ` +
    `preserveAspectRatio="xMidYMid meet">${paths.join("")}</svg>`
  );
}

/** The colour lookup of an export: the surface's own style variables, else the current colour. */
export function computedColorLookup(surface: Element | null): (name: string) => string {
  const style = surface ? getComputedStyle(surface) : null;
  return (name) => style?.getPropertyValue(`--ink-${name}`).trim() || "currentColor";
}

/** Strokes with a point inside the eraser (strictly closer than `radius`, or also on it). */
export function eraseStrokes(strokes: readonly InkStroke[], at: InkPoint, radius: number, inclusive: boolean): InkStroke[] {
  const r2 = radius * radius;
  return strokes.filter(
    (stroke) =>
      !decodeInkPoints(stroke.p).some((p) => {
        const d2 = (p.x - at.x) ** 2 + (p.y - at.y) ** 2;
        return inclusive ? d2 <= r2 : d2 < r2;
      }),
  );
}

/** Halves long strokes: the first point, the odd positions before the last, and the last. */
export function simplifyStrokes(strokes: readonly InkStroke[]): InkStroke[] {
  return strokes.map((stroke) => {
    const points = decodeInkPoints(stroke.p);
    if (points.length <= 4) return stroke;
    const kept = [points[0]];
    for (let i = 1; i < points.length - 1; i += 2) kept.push(points[i]);
    kept.push(points[points.length - 1]);
    return { ...stroke, p: encodeInkPoints(kept) };
  });
}

export const clampInkHeight = (h: number) => Math.min(kMaxInkHeight, Math.max(kMinInkHeight, h));

/** Live growth of a block while drawing near its bottom edge. */
export function grownBlockHeight(h: number, y: number): number {
  return y > h - 30 ? Math.min(kMaxInkHeight, h + 40) : h;
}

/** A canvas page grows by a screen when a stroke ends in its last fifth. */
export function growCanvasPage(document: InkDocument, lastY: number, screen = 800): InkDocument {
  return lastY >= 0.8 * document.h ? { ...document, h: document.h + (screen || 800) } : document;
}

// --- canvas notes ------------------------------------------------------------------------------

const inkFence = /```korvane-ink\r?\n([\s\S]*?)\r?\n```/;

export interface CanvasNoteParts {
  prefix: string;
  inkJson: string;
  document: InkDocument;
  suffix: string;
}

/** Cuts a canvas note around its first ink fence (a new drawing goes at the end). */
export function splitCanvasNote(text: string, width = 800, height = kCanvasPageHeight): CanvasNoteParts {
  const m = inkFence.exec(text);
  if (m) {
    return {
      prefix: text.slice(0, m.index),
      inkJson: m[1],
      document: parseInkDocument(m[1]).document,
      suffix: text.slice(m.index + m[0].length),
    };
  }
  const head = text.trimEnd();
  const document = { ...emptyInkDocument(height), w: width };
  return { prefix: head ? `${head}\n\n` : "", inkJson: serializeInkDocument(document), document, suffix: "\n" };
}

export function joinCanvasNote(prefix: string, document: InkDocument, storedJson: string | undefined, suffix: string): string {
  return `${prefix}\`\`\`korvane-ink\n${serializeInkDocument(document, storedJson)}\n\`\`\`${suffix}`;
}

/** The text of a new handwriting page. */
export function canvasNoteText(title: string): string {
  const drawing = serializeInkDocument(emptyInkDocument(kCanvasPageHeight));
  return `---\nlayout: canvas\npage: ruled\n---\n\n# ${title}\n\n\`\`\`korvane-ink\n${drawing}\n\`\`\`\n`;
}
