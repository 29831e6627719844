// The force-directed layout of the note graph: springs along links, repulsion between every pair
// (Barnes-Hut above `bruteLimit` nodes), a pull towards the origin, and velocity decay. Seeded
// with mulberry32, so the same graph and seeds always give the same positions; the page and the
// layout worker run this same code.

import { boundsOf } from "./bounds";

export const layoutParams = {
  linkDistance: 46,
  charge: -95,
  gravity: 0.05,
  velocityDecay: 0.42,
  theta: 0.9,
  alphaMin: 0.003,
  alphaDecay: 0.0228,
  bruteLimit: 160,
} as const;

export type LayoutParams = { -readonly [K in keyof typeof layoutParams]: number };

const maxDepth = 40;
const spiralStep = 16;
const goldenAngle = Math.PI * (3 - Math.sqrt(5));
const settleTicks = 400;

/** What the layout needs of a graph: ids, degrees and the edge pairs (a, b flattened). */
export interface LayoutGraph {
  ids: readonly string[];
  degrees: ArrayLike<number>;
  edges: ArrayLike<number>;
}

export interface Point {
  x: number;
  y: number;
}

export type Seeds = ReadonlyMap<string, Point>;

export function mulberry32(seed: number): () => number {
  let a = seed | 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The quadtree as pooled arrays, reused from tick to tick. */
class QuadTree {
  capacity = 0;
  count = 0;
  x0 = new Float64Array(0);
  y0 = new Float64Array(0);
  side = new Float64Array(0);
  mass = new Float64Array(0);
  cx = new Float64Array(0);
  cy = new Float64Array(0);
  depth = new Int32Array(0);
  /** The node of a leaf, -1 for an inner cell, -2 for a cell that reached the depth limit. */
  leaf = new Int32Array(0);
  /** The first of the four children, or -1. */
  child = new Int32Array(0);
  stack = new Int32Array(256);

  constructor(nodes: number) {
    this.grow(Math.max(64, 4 * nodes));
  }

  private grow(capacity: number): void {
    const copy = <T extends Float64Array | Int32Array>(old: T, make: (n: number) => T): T => {
      const next = make(capacity);
      next.set(old.subarray(0, this.count));
      return next;
    };
    const f = (n: number) => new Float64Array(n);
    const i = (n: number) => new Int32Array(n);
    this.x0 = copy(this.x0, f);
    this.y0 = copy(this.y0, f);
    this.side = copy(this.side, f);
    this.mass = copy(this.mass, f);
    this.cx = copy(this.cx, f);
    this.cy = copy(this.cy, f);
    this.depth = copy(this.depth, i);
    this.leaf = copy(this.leaf, i);
    this.child = copy(this.child, i);
    this.capacity = capacity;
  }

  private cell(x0: number, y0: number, side: number, depth: number): number {
    if (this.count === this.capacity) this.grow(this.capacity * 2);
    const c = this.count++;
    this.x0[c] = x0;
    this.y0[c] = y0;
    this.side[c] = side;
    this.depth[c] = depth;
    this.mass[c] = 0;
    this.cx[c] = 0;
    this.cy[c] = 0;
    this.leaf[c] = -1;
    this.child[c] = -1;
    return c;
  }

  build(xs: Float64Array, ys: Float64Array, n: number): void {
    const { minX, minY, maxX, maxY } = boundsOf(xs, ys, n);
    this.count = 0;
    this.cell(minX, minY, Math.max(maxX - minX, maxY - minY, 1) + 1, 0);
    for (let i = 0; i < n; i++) this.insert(i, xs[i], ys[i]);
  }

  private quadrant(c: number, x: number, y: number): number {
    const half = this.side[c] / 2;
    const right = x >= this.x0[c] + half ? 1 : 0;
    const down = y >= this.y0[c] + half ? 2 : 0;
    return this.child[c] + right + down;
  }

  private split(c: number): void {
    const half = this.side[c] / 2;
    const d = this.depth[c] + 1;
    const first = this.cell(this.x0[c], this.y0[c], half, d);
    this.cell(this.x0[c] + half, this.y0[c], half, d);
    this.cell(this.x0[c], this.y0[c] + half, half, d);
    this.cell(this.x0[c] + half, this.y0[c] + half, half, d);
    this.child[c] = first;
  }

  private insert(node: number, x: number, y: number): void {
    let c = 0;
    for (;;) {
      const m = this.mass[c];
      if (m === 0) {
        this.mass[c] = 1;
        this.cx[c] = x;
        this.cy[c] = y;
        this.leaf[c] = node;
        return;
      }
      // A leaf holds one node, so its centre is that node's position.
      const ox = this.cx[c];
      const oy = this.cy[c];
      this.cx[c] = (ox * m + x) / (m + 1);
      this.cy[c] = (oy * m + y) / (m + 1);
      this.mass[c] = m + 1;
      const leaf = this.leaf[c];
      if (leaf === -2) return;
      if (leaf >= 0) {
        if (this.depth[c] >= maxDepth) {
          this.leaf[c] = -2;
          return;
        }
        this.leaf[c] = -1;
        this.split(c);
        this.insertBelow(leaf, ox, oy, this.quadrant(c, ox, oy));
      }
      c = this.quadrant(c, x, y);
    }
  }

  /** Inserts a node that moves down from a split leaf: its child cell is empty. */
  private insertBelow(node: number, x: number, y: number, c: number): void {
    this.mass[c] = 1;
    this.cx[c] = x;
    this.cy[c] = y;
    this.leaf[c] = node;
  }
}

export class Simulation {
  readonly n: number;
  readonly x: Float64Array;
  readonly y: Float64Array;
  readonly vx: Float64Array;
  readonly vy: Float64Array;
  readonly fixed: Uint8Array;
  alpha = 1;
  /** Whether the last ticks used Barnes-Hut (visible to tests). */
  readonly barnesHut: boolean;
  private readonly ids: readonly string[];
  private readonly edgeA: Uint32Array;
  private readonly edgeB: Uint32Array;
  private readonly strength: Float64Array;
  private readonly bias: Float64Array;
  private readonly random: () => number;
  private readonly params: LayoutParams;
  private tree: QuadTree | null = null;

  /**
   * With `place` false the nodes stay at the origin: for a page whose layout worker places them and
   * posts the positions, which are the same ones.
   */
  constructor(graph: LayoutGraph, seeds: Seeds | null = null, params: LayoutParams = layoutParams, seed = 1, place = true) {
    const n = graph.ids.length;
    this.n = n;
    this.ids = graph.ids;
    this.params = params;
    this.random = mulberry32(seed);
    this.x = new Float64Array(n);
    this.y = new Float64Array(n);
    this.vx = new Float64Array(n);
    this.vy = new Float64Array(n);
    this.fixed = new Uint8Array(n);
    this.barnesHut = n > params.bruteLimit;
    const m = Math.floor(graph.edges.length / 2);
    this.edgeA = new Uint32Array(m);
    this.edgeB = new Uint32Array(m);
    this.strength = new Float64Array(m);
    this.bias = new Float64Array(m);
    const neighbors: number[][] = place ? Array.from({ length: n }, () => []) : [];
    for (let e = 0; e < m; e++) {
      const a = graph.edges[2 * e];
      const b = graph.edges[2 * e + 1];
      this.edgeA[e] = a;
      this.edgeB[e] = b;
      const da = graph.degrees[a] || 1;
      const db = graph.degrees[b] || 1;
      this.strength[e] = 1 / Math.min(da, db);
      this.bias[e] = da / (da + db);
      if (!place) continue;
      neighbors[a].push(b);
      neighbors[b].push(a);
    }
    if (place) this.place(graph, neighbors, seeds);
  }

  private place(graph: LayoutGraph, neighbors: number[][], seeds: Seeds | null): void {
    const placed = new Uint8Array(this.n);
    for (let i = 0; i < this.n; i++) {
      const seed = seeds?.get(this.ids[i]);
      if (seed && Number.isFinite(seed.x) && Number.isFinite(seed.y)) {
        this.x[i] = seed.x;
        this.y[i] = seed.y;
        placed[i] = 1;
      }
    }
    const order = Array.from({ length: this.n }, (_, i) => i)
      .filter((i) => !placed[i])
      .sort((a, b) => graph.degrees[b] - graph.degrees[a] || a - b);
    let spiral = 0;
    for (const i of order) {
      const near = neighbors[i].find((j) => placed[j]);
      if (near !== undefined) {
        const angle = this.random() * 2 * Math.PI;
        const r = 0.6 * this.params.linkDistance;
        this.x[i] = this.x[near] + r * Math.cos(angle);
        this.y[i] = this.y[near] + r * Math.sin(angle);
      } else {
        const r = spiralStep * Math.sqrt(spiral + 0.5);
        const angle = spiral * goldenAngle;
        this.x[i] = r * Math.cos(angle);
        this.y[i] = r * Math.sin(angle);
        spiral++;
      }
      placed[i] = 1;
    }
  }

  private jiggle(): number {
    return (this.random() - 0.5) * 1e-6;
  }

  tick(): void {
    const { x, y, vx, vy, n, params } = this;
    this.alpha += (0 - this.alpha) * params.alphaDecay;
    const alpha = this.alpha;

    for (let e = 0; e < this.edgeA.length; e++) {
      const a = this.edgeA[e];
      const b = this.edgeB[e];
      let dx = x[b] + vx[b] - x[a] - vx[a];
      let dy = y[b] + vy[b] - y[a] - vy[a];
      if (dx === 0) dx = this.jiggle();
      if (dy === 0) dy = this.jiggle();
      const l = Math.sqrt(dx * dx + dy * dy);
      const k = ((l - params.linkDistance) / l) * alpha * this.strength[e];
      const bias = this.bias[e];
      vx[b] -= dx * k * bias;
      vy[b] -= dy * k * bias;
      vx[a] += dx * k * (1 - bias);
      vy[a] += dy * k * (1 - bias);
    }

    if (this.barnesHut) this.repelBarnesHut(alpha);
    else this.repelPairs(alpha);

    const g = params.gravity * alpha;
    const keep = 1 - params.velocityDecay;
    for (let i = 0; i < n; i++) {
      vx[i] -= x[i] * g;
      vy[i] -= y[i] * g;
      if (this.fixed[i]) {
        vx[i] = 0;
        vy[i] = 0;
        continue;
      }
      vx[i] *= keep;
      vy[i] *= keep;
      x[i] += vx[i];
      y[i] += vy[i];
    }
  }

  private repelPairs(alpha: number): void {
    const { x, y, vx, vy, n } = this;
    const strength = this.params.charge * alpha;
    for (let i = 0; i < n; i++) {
      for (let j = i + 1; j < n; j++) {
        let dx = x[j] - x[i];
        let dy = y[j] - y[i];
        if (dx === 0 && dy === 0) {
          dx = this.jiggle();
          dy = this.jiggle();
        }
        const f = strength / Math.max(dx * dx + dy * dy, 1);
        vx[i] += dx * f;
        vy[i] += dy * f;
        vx[j] -= dx * f;
        vy[j] -= dy * f;
      }
    }
  }

  private repelBarnesHut(alpha: number): void {
    const { x, y, vx, vy, n } = this;
    const tree = (this.tree ??= new QuadTree(n));
    tree.build(x, y, n);
    const theta2 = this.params.theta * this.params.theta;
    const strength = this.params.charge * alpha;
    for (let i = 0; i < n; i++) {
      const xi = x[i];
      const yi = y[i];
      let top = 0;
      tree.stack[top++] = 0;
      while (top > 0) {
        const c = tree.stack[--top];
        let m = tree.mass[c];
        const leaf = tree.leaf[c];
        if (m === 0 || leaf === i) continue;
        let cx = tree.cx[c];
        let cy = tree.cy[c];
        const side = tree.side[c];
        if (leaf < 0 && m > 1 && xi >= tree.x0[c] && xi < tree.x0[c] + side && yi >= tree.y0[c] && yi < tree.y0[c] + side) {
          cx = (cx * m - xi) / (m - 1);
          cy = (cy * m - yi) / (m - 1);
          m -= 1;
        }
        const dx = cx - xi;
        const dy = cy - yi;
        const d2 = dx * dx + dy * dy;
        if (leaf !== -1 || (side * side) / d2 < theta2) {
          const f = (strength * m) / Math.max(d2, 1);
          vx[i] += dx * f;
          vy[i] += dy * f;
          continue;
        }
        if (top + 4 > tree.stack.length) {
          const bigger = new Int32Array(tree.stack.length * 2);
          bigger.set(tree.stack);
          tree.stack = bigger;
        }
        const first = tree.child[c];
        for (let k = 0; k < 4; k++) tree.stack[top++] = first + k;
      }
    }
  }

  /** Ticks until settled or 400 ticks; with a budget, stops once it is spent (clock read every 8 ticks). */
  settle(budgetMs?: number, now: () => number = () => performance.now()): void {
    const start = budgetMs === undefined ? 0 : now();
    for (let t = 0; t < settleTicks && !this.isSettled(); t++) {
      this.tick();
      if (budgetMs !== undefined && t % 8 === 7 && now() - start >= budgetMs) return;
    }
  }

  isSettled(): boolean {
    return this.alpha < this.params.alphaMin;
  }

  pin(index: number, px: number, py: number): void {
    if (index < 0 || index >= this.n) return;
    this.fixed[index] = 1;
    this.x[index] = px;
    this.y[index] = py;
    this.vx[index] = 0;
    this.vy[index] = 0;
  }

  unpin(index: number): void {
    if (index >= 0 && index < this.n) this.fixed[index] = 0;
  }

  reheat(alpha = 0.4): void {
    this.alpha = alpha;
  }

  snapshot(): Map<string, Point> {
    const out = new Map<string, Point>();
    for (let i = 0; i < this.n; i++) out.set(this.ids[i], { x: this.x[i], y: this.y[i] });
    return out;
  }
}
