// The pure rules of the graph canvas: the camera (fit, zoom at a point, screen mapping), the hit
// grid, and which labels are drawn within the zoom-dependent budget. No DOM here; the canvas
// component feeds them screen positions and a text measure.

import { boundsOf } from "./bounds";

export interface Camera {
  x: number;
  y: number;
  k: number;
}

export const minZoom = 0.1;
export const maxZoom = 4;
const clampZoom = (k: number) => Math.min(maxZoom, Math.max(minZoom, k));

export function fitCamera(xs: ArrayLike<number>, ys: ArrayLike<number>, width: number, height: number, compact: boolean): Camera {
  const n = xs.length;
  if (n === 0 || width <= 0 || height <= 0) return { x: 0, y: 0, k: 1 };
  const { minX, minY, maxX, maxY } = boundsOf(xs, ys, n);
  const pad = compact ? 22 : 56;
  const most = compact ? 1.4 : 2;
  const bw = Math.max(maxX - minX, 1);
  const bh = Math.max(maxY - minY, 1);
  let k = Math.min((width - 2 * pad) / bw, (height - 2 * pad) / bh, most);
  if (!(k > 0)) k = 0.1;
  return { x: (minX + maxX) / 2, y: (minY + maxY) / 2, k: clampZoom(k) };
}

export function zoomAt(camera: Camera, factor: number, sx: number, sy: number, width: number, height: number): Camera {
  const k = clampZoom(camera.k * factor);
  const wx = (sx - width / 2) / camera.k + camera.x;
  const wy = (sy - height / 2) / camera.k + camera.y;
  return { x: wx - (sx - width / 2) / k, y: wy - (sy - height / 2) / k, k };
}

export const toScreen = (camera: Camera, p: number, centre: number, size: number) => (p - centre) * camera.k + size / 2;

export const drawnRadius = (radius: number, k: number) => radius * Math.min(1.7, Math.max(0.6, Math.sqrt(k)));

export interface HitGrid {
  cell: number;
  cols: number;
  rows: number;
  cells: Map<number, number[]>;
  sx: ArrayLike<number>;
  sy: ArrayLike<number>;
  reach: Float64Array;
}

export function buildHitGrid(sx: ArrayLike<number>, sy: ArrayLike<number>, radii: ArrayLike<number>, width: number, height: number): HitGrid {
  const n = sx.length;
  const reach = new Float64Array(n);
  let most = 0;
  for (let i = 0; i < n; i++) {
    reach[i] = Math.max(radii[i], 3) + 4;
    most = Math.max(most, reach[i]);
  }
  const cell = Math.max(48, Math.ceil(most), 24);
  const cols = Math.ceil(width / cell) + 2;
  const rows = Math.ceil(height / cell) + 2;
  const cells = new Map<number, number[]>();
  for (let i = 0; i < n; i++) {
    if (sx[i] < -cell || sy[i] < -cell || sx[i] > width + cell || sy[i] > height + cell) continue;
    const c = Math.floor(sx[i] / cell) + 1;
    const r = Math.floor(sy[i] / cell) + 1;
    const key = r * cols + c;
    const list = cells.get(key);
    if (list) list.push(i);
    else cells.set(key, [i]);
  }
  return { cell, cols, rows, cells, sx, sy, reach };
}

/** The node under a screen point: within its reach, the smallest distance minus reach, lower index on ties. */
export function hitTest(grid: HitGrid, px: number, py: number): number {
  const c0 = Math.floor(px / grid.cell) + 1;
  const r0 = Math.floor(py / grid.cell) + 1;
  let best = -1;
  let bestScore = Infinity;
  for (let r = r0 - 1; r <= r0 + 1; r++) {
    for (let c = c0 - 1; c <= c0 + 1; c++) {
      if (c < 0 || r < 0 || c >= grid.cols || r >= grid.rows) continue;
      for (const i of grid.cells.get(r * grid.cols + c) ?? []) {
        const d = Math.hypot(grid.sx[i] - px, grid.sy[i] - py);
        if (d > grid.reach[i]) continue;
        const score = d - grid.reach[i];
        if (score < bestScore || (score === bestScore && i < best)) {
          best = i;
          bestScore = score;
        }
      }
    }
  }
  return best;
}

export const labelFontSize = (k: number) => Math.min(14, Math.max(11, 10.5 + 1.4 * k));
export const labelText = (title: string) => (title.length > 26 ? `${title.slice(0, 25)}…` : title);
export const labelBudget = (k: number) => Math.floor(5 + 60 * Math.pow(Math.min(1, k), 1.4));

export interface LabelInput {
  sx: ArrayLike<number>;
  sy: ArrayLike<number>;
  radii: ArrayLike<number>;
  titles: readonly string[];
  /** Node indexes by degree, most first. */
  byDegree: readonly number[];
  neighbors: readonly (readonly number[])[];
  current: number;
  hovered: number;
  highlight: ReadonlySet<number> | null;
  faded: (i: number) => boolean;
  compact: boolean;
  showLabels: boolean;
  k: number;
  width: number;
  height: number;
  measure: (text: string) => number;
}

export interface PlannedLabel {
  index: number;
  text: string;
  x: number;
  y: number;
  forced: boolean;
  alpha: number;
}

const forcedLimit = 60;

export function planLabels(input: LabelInput): PlannedLabel[] {
  const { sx, sy, radii, titles, k, width, height } = input;
  const size = labelFontSize(k);
  const boxes: [number, number, number, number][] = [];
  const drawn = new Set<number>();
  const out: PlannedLabel[] = [];
  const tryLabel = (i: number, forced: boolean): boolean => {
    if (i < 0 || drawn.has(i)) return false;
    if (sx[i] < -10 || sy[i] < -10 || sx[i] > width + 10 || sy[i] > height + 10) return false;
    const text = labelText(titles[i]);
    const x = sx[i] + radii[i] + 5;
    const overlaps = (box: readonly number[]) => boxes.some((b) => b[0] < box[2] && box[0] < b[2] && b[1] < box[3] && box[1] < b[3]);
    const top = sy[i] - 0.7 * size;
    const bottom = sy[i] + 0.7 * size;
    // The box of an empty text lies inside the label's box: when it already overlaps, measuring is not needed.
    if (!forced && overlaps([x - 2, top, x + 2, bottom])) return false;
    const box: [number, number, number, number] = [x - 2, top, x + input.measure(text) + 2, bottom];
    if (!forced && overlaps(box)) return false;
    boxes.push(box);
    drawn.add(i);
    out.push({ index: i, text, x, y: sy[i], forced, alpha: !forced && input.faded(i) ? 0.35 : 1 });
    return true;
  };
  tryLabel(input.current, true);
  if (input.hovered >= 0) {
    tryLabel(input.hovered, true);
    for (const j of input.neighbors[input.hovered].slice(0, forcedLimit)) tryLabel(j, true);
  }
  if (input.highlight) [...input.highlight].slice(0, forcedLimit).forEach((i) => tryLabel(i, true));
  if (input.compact) {
    if (titles.length <= 12) for (const i of input.byDegree) tryLabel(i, false);
  } else if (input.showLabels) {
    const budget = labelBudget(k);
    let more = 0;
    for (const i of input.byDegree) {
      if (more >= budget) break;
      if (tryLabel(i, false)) more++;
    }
  }
  return out;
}

export interface NodeColours {
  /** Each node's index into `colours`. */
  ids: Uint16Array;
  /** The distinct fill colours, in order of first use. */
  colours: string[];
}

/** Each node's fill colour as an index into its distinct colours, so a draw groups nodes without building strings. */
export function nodeColours(groups: ArrayLike<number>, n: number, colourOf: (group: number) => string): NodeColours {
  const ids = new Uint16Array(n);
  const colours: string[] = [];
  const byColour = new Map<string, number>();
  const byGroup = new Map<number, number>();
  for (let i = 0; i < n; i++) {
    const group = groups[i] ?? -1;
    let id = byGroup.get(group);
    if (id === undefined) {
      const colour = colourOf(group);
      id = byColour.get(colour);
      if (id === undefined) {
        id = colours.length;
        colours.push(colour);
        byColour.set(colour, id);
      }
      byGroup.set(group, id);
    }
    ids[i] = id;
  }
  return { ids, colours };
}

export interface NodeFill {
  colour: string;
  faded: boolean;
  nodes: number[];
}

/**
 * The included nodes in one list per colour and fade, the lists in order of their first node and
 * each list in node order: a large graph costs a few fills and overlapping nodes keep their order.
 */
export function nodeFills(colours: NodeColours, faded: ArrayLike<number>, include: (i: number) => boolean): NodeFill[] {
  const slot = new Int32Array(colours.colours.length * 2).fill(-1);
  const fills: NodeFill[] = [];
  const { ids } = colours;
  for (let i = 0; i < ids.length; i++) {
    if (!include(i)) continue;
    const fade = faded[i] ? 1 : 0;
    const key = ids[i] * 2 + fade;
    let at = slot[key];
    if (at < 0) {
      at = slot[key] = fills.length;
      fills.push({ colour: colours.colours[ids[i]], faded: fade === 1, nodes: [] });
    }
    fills[at].nodes.push(i);
  }
  return fills;
}
