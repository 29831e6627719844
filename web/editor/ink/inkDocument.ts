// The ink document stored in a `korvane-ink` fence, and the compact text form of its points.

export const kInkColorNames = ["ink", "blue", "red", "green", "orange", "purple"] as const;
export type InkColorName = (typeof kInkColorNames)[number];
export type InkTool = "pen" | "highlighter";

export interface InkStroke {
  /** A colour name or "#rrggbb" in lower case. */
  c: string;
  t: InkTool;
  z: number;
  /** Encoded points (`encodeInkPoints`). */
  p: string;
}

export interface InkDocument {
  v: number;
  w: number;
  h: number;
  s: InkStroke[];
}

export interface InkPoint {
  x: number;
  y: number;
  pressure?: number;
}

export const kInkBlockHeight = 360;
export const kCanvasPageHeight = 1000;
export const kInkWidth = 800;

export const emptyInkDocument = (h = kInkBlockHeight): InkDocument => ({ v: 1, w: kInkWidth, h, s: [] });

const hexColor = /^#[0-9a-f]{6}$/i;

export function isHexColor(value: unknown): value is string {
  return typeof value === "string" && hexColor.test(value);
}

function normaliseColor(value: unknown): string {
  if (isHexColor(value)) return value.toLowerCase();
  return typeof value === "string" && (kInkColorNames as readonly string[]).includes(value) ? value : "ink";
}

const positive = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : fallback);

function normaliseStroke(raw: unknown): InkStroke {
  const s = raw !== null && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  return {
    c: normaliseColor(s.c),
    t: s.t === "highlighter" ? "highlighter" : "pen",
    z: positive(s.z, 3),
    p: typeof s.p === "string" ? s.p : "",
  };
}

/** Reads a fence body; anything unreadable gives an empty, editable drawing. */
export function parseInkDocument(text: string): { document: InkDocument; readOnly: boolean } {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return { document: emptyInkDocument(), readOnly: false };
  }
  if (data === null || typeof data !== "object" || Array.isArray(data)) return { document: emptyInkDocument(), readOnly: false };
  const d = data as Record<string, unknown>;
  const v = typeof d.v === "number" && Number.isFinite(d.v) ? d.v : 1;
  const document: InkDocument = {
    v,
    w: positive(d.w, kInkWidth),
    h: positive(d.h, kInkBlockHeight),
    s: Array.isArray(d.s) ? d.s.map(normaliseStroke) : [],
  };
  return { document, readOnly: v > 1 };
}

/** The text to store: a newer format's own text is handed back untouched. */
export function serializeInkDocument(document: InkDocument, stored?: string): string {
  if (document.v > 1 && stored !== undefined) return stored;
  return JSON.stringify({
    v: document.v,
    w: document.w,
    h: document.h,
    s: document.s.map((s) => ({ c: s.c, t: s.t, z: s.z, p: s.p })),
  });
}

// --- point codec: quantised deltas, zig-zag, base-128 varints, Base64 ---------------------------

export function encodeInkPoints(points: readonly InkPoint[]): string {
  const bytes: number[] = [];
  const push = (d: number) => {
    let n = d >= 0 ? 2 * d : -2 * d - 1;
    while (n >= 128) {
      bytes.push((n % 128) + 128);
      n = Math.floor(n / 128);
    }
    bytes.push(n);
  };
  let px = 0;
  let py = 0;
  let pp = 0;
  for (const point of points) {
    const x = Math.round(point.x);
    const y = Math.round(point.y);
    const p = Math.round((point.pressure ?? 0.5) * 100);
    push(x - px);
    push(y - py);
    push(p - pp);
    px = x;
    py = y;
    pp = p;
  }
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

export function decodeInkPoints(text: string): InkPoint[] {
  if (!text) return [];
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return [];
  }
  const numbers: number[] = [];
  let value = 0;
  let scale = 1;
  for (let i = 0; i < binary.length; i++) {
    const b = binary.charCodeAt(i);
    value += (b & 127) * scale;
    if (b & 128) {
      scale *= 128;
      continue;
    }
    numbers.push(value % 2 === 1 ? -(value + 1) / 2 : value / 2);
    value = 0;
    scale = 1;
  }
  const points: InkPoint[] = [];
  let x = 0;
  let y = 0;
  let p = 0;
  for (let i = 0; i + 2 < numbers.length; i += 3) {
    x += numbers[i];
    y += numbers[i + 1];
    p += numbers[i + 2];
    points.push({ x, y, pressure: p / 100 });
  }
  return points;
}
