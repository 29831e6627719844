import { graphColours, type GraphColours } from "./colours";
import { labelWidths } from "./labelWidths";
import { groupColour, layoutSignature, nodeRadius, type Graph, type Grouping } from "./graphModel";
import type { LayoutAnswer, LayoutMessage } from "./layoutWorker";
import { positionKey, readPositions, storePositions } from "./positionCache";
import { layoutGraph, serialiseGraph } from "./serialise";
import type { LayoutGraph } from "./simulation";
import { Simulation, type Seeds } from "./simulation";
import {
  buildHitGrid,
  drawnRadius,
  fitCamera,
  hitTest,
  labelFontSize,
  nodeColours,
  nodeFills,
  planLabels,
  zoomAt,
  type Camera,
  type HitGrid,
  type NodeColours,
} from "./viewRules";

// One graph canvas: owns its simulation (and, above 800 nodes, its layout worker), the camera,
// the hit grid and the pointer and keyboard handling, and draws only while something changes.
// The React component only hands it properties and forwards the owner's operations.

export interface SceneProps {
  graph: Graph;
  grouping: Grouping;
  currentId: string | null;
  highlight: ReadonlySet<number> | null;
  showLabels: boolean;
  compact: boolean;
  pinCurrent: boolean;
  layoutKey: string;
  root: string;
  onOpen: (id: string) => void;
  onHover: (id: string | null) => void;
}

const workerAbove = 800;
const farEdge = 1;
const farNode = 2;
const tickBudgetMs = 8;

type Drag = { kind: "node"; index: number; startX: number; startY: number; moved: boolean } | { kind: "pan"; lastX: number; lastY: number };

/** Node indices by degree, highest first, lower index first among equals (a counting sort). */
export function byDegree(degrees: ArrayLike<number>): number[] {
  let most = 0;
  for (let i = 0; i < degrees.length; i++) most = Math.max(most, degrees[i]);
  const starts = new Uint32Array(most + 2);
  for (let i = 0; i < degrees.length; i++) starts[most - degrees[i] + 1]++;
  for (let d = 1; d <= most + 1; d++) starts[d] += starts[d - 1];
  const out = new Array<number>(degrees.length);
  for (let i = 0; i < degrees.length; i++) out[starts[most - degrees[i]]++] = i;
  return out;
}

function startWorker(): Worker | null {
  if (typeof Worker === "undefined") return null;
  try {
    return new Worker(new URL("./graphLayout.worker.ts", import.meta.url), { type: "module" });
  } catch {
    return null;
  }
}

export class GraphScene {
  private props: SceneProps | null = null;
  private sim: Simulation | null = null;
  private worker: Worker | null = null;
  /**
   * A large graph whose first positions are still to come from its worker, with what the page
   * needs to lay it out itself if the worker fails; nothing is drawn or hit until then.
   */
  private waiting: { seeds: Seeds | null; pinned: number; focus: string | null } | null = null;
  private signature = "";
  private radii = new Float64Array(0);
  private byDegree: number[] = [];
  private titles: string[] = [];
  private sx = new Float64Array(0);
  private sy = new Float64Array(0);
  private drawn = new Float64Array(0);
  /** Per node, whether its last drawn position lies far outside the canvas (`farEdge`, `farNode`). */
  private far = new Uint8Array(0);
  private ghost = new Uint8Array(0);
  /** The edges as a, b pairs, cheaper to walk on every draw than the edge records. */
  private edgeEnds = new Int32Array(0);
  private grid: HitGrid | null = null;
  /** Whether sx, sy and drawn hold the screen positions of the last draw, for the hit grid. */
  private screenFresh = false;
  private camera: Camera = { x: 0, y: 0, k: 1 };
  private goal: Camera | null = null;
  private autoFit = true;
  private width = 0;
  private height = 0;
  private ratio = 1;
  private hovered = -1;
  private drag: Drag | null = null;
  private redraw = true;
  private frame = 0;
  /** The fill colour of each node, kept while the grouping and the colours stay. */
  private fillColours: { grouping: Grouping; scheme: string; muted: string; colours: NodeColours } | null = null;
  private readonly reducedMotion: boolean;
  private readonly resize: ResizeObserver | null = null;
  private readonly unlisten: () => void;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly box: HTMLElement,
  ) {
    this.reducedMotion = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
    if (typeof ResizeObserver !== "undefined") {
      this.resize = new ResizeObserver(() => this.measure());
      this.resize.observe(box);
    }
    const on = <K extends keyof HTMLElementEventMap>(type: K, handler: (event: HTMLElementEventMap[K]) => void, options?: AddEventListenerOptions) => {
      canvas.addEventListener(type, handler as EventListener, options);
      return () => canvas.removeEventListener(type, handler as EventListener);
    };
    const offs = [
      on("pointerdown", (e) => this.onDown(e)),
      on("pointermove", (e) => this.onMove(e)),
      on("pointerup", (e) => this.onUp(e)),
      on("pointercancel", () => this.endDrag()),
      on("pointerleave", () => this.onLeave()),
      on("dblclick", (e) => this.onDoubleClick(e)),
      on("wheel", (e) => this.onWheel(e), { passive: false }),
      on("keydown", (e) => this.onKey(e)),
    ];
    this.unlisten = () => offs.forEach((off) => off());
    this.measure();
  }

  update(props: SceneProps): void {
    const before = this.props;
    this.props = props;
    const graphChanged = before?.graph !== props.graph || before.layoutKey !== props.layoutKey || before.root !== props.root;
    if (graphChanged) this.startLayout();
    else if (before && props.pinCurrent && before.currentId !== props.currentId) this.repinCurrent();
    this.request();
  }

  dispose(): void {
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.stopWorker();
    this.resize?.disconnect();
    this.unlisten();
    this.storeSnapshot();
  }

  fit(): void {
    this.goal = this.fitted();
    this.request();
  }

  focusNode(id: string): void {
    const i = this.props?.graph.byId.get(id);
    if (i === undefined || !this.sim) return;
    if (this.waiting) {
      this.waiting.focus = id;
      return;
    }
    this.autoFit = false;
    this.goal = { x: this.sim.x[i], y: this.sim.y[i], k: Math.max(this.camera.k, 1.2) };
    // Without motion the camera is there at once, so a click right after lands on the node.
    if (this.reducedMotion) {
      this.camera = this.goal;
      this.goal = null;
      this.grid = null;
      this.screenFresh = false;
    }
    this.setHovered(i);
    this.request();
  }

  zoomBy(factor: number): void {
    this.camera = zoomAt(this.camera, factor, this.width / 2, this.height / 2, this.width, this.height);
    this.goal = null;
    this.moved();
  }

  private storeSnapshot(): void {
    if (this.props && this.sim && this.sim.n > 0 && !this.waiting) storePositions(positionKey(this.props.root, this.props.layoutKey), this.sim.snapshot());
  }

  private currentIndex(): number {
    const id = this.props?.currentId;
    return id ? (this.props!.graph.byId.get(id) ?? -1) : -1;
  }

  private startLayout(): void {
    const props = this.props!;
    const { graph } = props;
    const n = graph.nodes.length;
    this.radii = Float64Array.from(graph.nodes, (node) => nodeRadius(node.degree, node.ghost));
    this.titles = graph.nodes.map((node) => node.title);
    const layout = layoutGraph(graph);
    this.byDegree = byDegree(layout.degrees);
    this.sx = new Float64Array(n);
    this.sy = new Float64Array(n);
    this.drawn = new Float64Array(n);
    this.far = new Uint8Array(n);
    this.ghost = Uint8Array.from(graph.nodes, (node) => (node.ghost ? 1 : 0));
    this.edgeEnds = new Int32Array(layout.edges);
    this.grid = null;
    this.screenFresh = false;
    if (this.hovered >= n) this.hovered = -1;
    const signature = layoutSignature(graph);
    if (this.sim && signature === this.signature) return;
    this.signature = signature;
    const seeds = this.sim && this.sim.n > 0 && !this.waiting ? this.sim.snapshot() : (this.waiting?.seeds ?? readPositions(positionKey(props.root, props.layoutKey)));
    this.stopWorker();
    const current = this.currentIndex();
    const pinned = props.pinCurrent && current >= 0 ? current : -1;
    // A large graph is placed by its worker alone, so opening it does not place every node twice.
    const worker = n > workerAbove && !this.reducedMotion ? startWorker() : null;
    if (worker) {
      const sim = new Simulation(layout, null, undefined, undefined, false);
      this.sim = sim;
      if (pinned >= 0) sim.pin(pinned, 0, 0);
      sim.alpha = seeds && seeds.size > 0 ? 0.35 : 1;
      this.waiting = { seeds, pinned, focus: null };
      this.startLayoutWorker(worker, layout, seeds, pinned);
      return;
    }
    this.waiting = null;
    const sim = new Simulation(layout, seeds);
    this.sim = sim;
    if (props.pinCurrent && current >= 0) sim.pin(current, 0, 0);
    if (this.reducedMotion || n < 3) {
      sim.settle(150);
      this.camera = this.fitted();
      this.goal = null;
      return;
    }
    sim.alpha = seeds && seeds.size > 0 ? 0.35 : 1;
    if (this.width > 0 && this.height > 0) this.camera = this.fitted();
  }

  /** The page's own layout of a graph whose worker failed before its first positions. */
  private layOutHere(): void {
    const waiting = this.waiting;
    const props = this.props;
    this.waiting = null;
    if (!waiting || !props) return;
    const sim = new Simulation(layoutGraph(props.graph), waiting.seeds);
    if (waiting.pinned >= 0) sim.pin(waiting.pinned, 0, 0);
    sim.alpha = waiting.seeds && waiting.seeds.size > 0 ? 0.35 : 1;
    this.sim = sim;
    this.firstPositions(waiting.focus);
  }

  /** Once a large graph has its first positions: the camera fits them, or goes to a node asked for meanwhile. */
  private firstPositions(focus: string | null): void {
    if (this.width > 0 && this.height > 0 && this.autoFit) {
      this.camera = this.fitted();
      this.goal = null;
    }
    if (focus !== null) this.focusNode(focus);
  }

  private startLayoutWorker(worker: Worker, layout: LayoutGraph, seeds: Seeds | null, pinned: number): void {
    this.worker = worker;
    worker.onmessage = (event: MessageEvent<LayoutAnswer>) => {
      const sim = this.sim;
      const answer = event.data;
      if (this.worker !== worker || !sim || answer.x.length !== sim.n) return;
      const held = this.drag?.kind === "node" && this.drag.moved ? this.drag.index : -1;
      for (let i = 0; i < sim.n; i++) {
        if (i === held) continue;
        sim.x[i] = answer.x[i];
        sim.y[i] = answer.y[i];
      }
      sim.alpha = answer.settled ? 0 : answer.alpha;
      const waiting = this.waiting;
      this.waiting = null;
      if (waiting) this.firstPositions(waiting.focus);
      else if (this.autoFit) this.goal = this.fitted();
      this.moved();
    };
    // A worker that fails leaves the layout to the page.
    worker.onerror = () => {
      if (this.worker !== worker) return;
      this.stopWorker();
      this.layOutHere();
      this.request();
    };
    this.send({ type: "init", graph: serialiseGraph(layout, seeds), alpha: this.sim!.alpha, pinned: pinned >= 0 ? [{ index: pinned, x: 0, y: 0 }] : [] });
  }

  private send(message: LayoutMessage): void {
    this.worker?.postMessage(message);
  }

  private stopWorker(): void {
    if (!this.worker) return;
    this.send({ type: "stop" });
    this.worker.terminate();
    this.worker = null;
  }

  private repinCurrent(): void {
    const sim = this.sim;
    if (!sim) return;
    for (let i = 0; i < sim.n; i++) {
      if (!sim.fixed[i]) continue;
      sim.unpin(i);
      this.send({ type: "unpin", index: i });
    }
    const current = this.currentIndex();
    if (this.waiting) this.waiting.pinned = current;
    if (current >= 0) {
      sim.pin(current, 0, 0);
      this.send({ type: "pin", index: current, x: 0, y: 0 });
    }
    sim.reheat(0.3);
    this.send({ type: "reheat", alpha: 0.3 });
  }

  private fitted(): Camera {
    const sim = this.sim;
    if (!sim) return { x: 0, y: 0, k: 1 };
    return fitCamera(sim.x, sim.y, this.width, this.height, this.props?.compact ?? false);
  }

  private measure(): void {
    const width = this.box.clientWidth;
    const height = this.box.clientHeight;
    const ratio = Math.min(typeof devicePixelRatio === "number" ? devicePixelRatio : 1, 2.5);
    if (width === this.width && height === this.height && ratio === this.ratio) return;
    const first = this.width === 0 || this.height === 0;
    this.width = width;
    this.height = height;
    this.ratio = ratio;
    this.canvas.width = Math.round(width * ratio);
    this.canvas.height = Math.round(height * ratio);
    this.canvas.style.width = `${width}px`;
    this.canvas.style.height = `${height}px`;
    if (first && this.autoFit && this.sim && !this.waiting) this.camera = this.fitted();
    this.request();
  }

  private request(): void {
    this.redraw = true;
    if (this.frame === 0 && typeof requestAnimationFrame === "function") this.frame = requestAnimationFrame(() => this.tickFrame());
  }

  private moved(): void {
    this.grid = null;
    this.screenFresh = false;
    this.request();
  }

  private tickFrame(): void {
    this.frame = 0;
    const sim = this.sim;
    let moving = false;
    if (sim && !this.worker && (!sim.isSettled() || (this.drag?.kind === "node" && this.drag.moved))) {
      const ticks = sim.alpha > 0.35 ? 3 : 1;
      const start = performance.now();
      for (let t = 0; t < ticks && performance.now() - start < tickBudgetMs; t++) sim.tick();
      moving = true;
      if (this.autoFit) this.goal = this.fitted();
    }
    if (this.goal) {
      const goal = this.goal;
      const step = this.reducedMotion ? 1 : 0.18;
      const cam = this.camera;
      const next = { x: cam.x + (goal.x - cam.x) * step, y: cam.y + (goal.y - cam.y) * step, k: cam.k + (goal.k - cam.k) * step };
      if (Math.abs(next.x - goal.x) < 0.05 && Math.abs(next.y - goal.y) < 0.05 && Math.abs(next.k - goal.k) < 0.0005) {
        this.camera = { ...goal };
        if (!(this.autoFit && sim && !sim.isSettled())) this.goal = null;
      } else this.camera = next;
      moving = true;
    }
    if (moving || this.redraw) this.draw();
    this.redraw = false;
    if (moving) this.request();
  }

  private nodeColours(colours: GraphColours): NodeColours {
    const { grouping, graph } = this.props!;
    const kept = this.fillColours;
    if (kept && kept.grouping === grouping && kept.scheme === colours.scheme && kept.muted === colours.muted && kept.colours.ids.length === graph.nodes.length)
      return kept.colours;
    const made = nodeColours(grouping.groups, graph.nodes.length, (group) => groupColour(group, colours.scheme, colours.muted));
    this.fillColours = { grouping, scheme: colours.scheme, muted: colours.muted, colours: made };
    return made;
  }

  private faded(i: number): boolean {
    const props = this.props!;
    if (this.hovered >= 0) return i !== this.hovered && !props.graph.neighbors[this.hovered].includes(i);
    if (props.highlight) return !props.highlight.has(i) && props.graph.nodes[i].id !== props.currentId;
    return false;
  }

  private draw(): void {
    const ctx = this.canvas.getContext("2d");
    const props = this.props;
    const sim = this.sim;
    if (!ctx || !props || !sim) return;
    if (this.waiting) {
      ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      ctx.clearRect(0, 0, this.width, this.height);
      return;
    }
    const { width: w, height: h, camera } = this;
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    ctx.clearRect(0, 0, w, h);
    const { graph } = props;
    const n = graph.nodes.length;
    if (n === 0 || sim.n !== n) return;
    const colours = graphColours();
    const scale = Math.min(1.7, Math.max(0.6, Math.sqrt(camera.k)));
    const { sx, sy, drawn, radii, far, ghost } = this;
    const { x: cx, y: cy, k } = camera;
    const x = sim.x;
    const y = sim.y;
    // Which nodes lie more than 200 px (edges) and 30 px (nodes) outside the canvas, found once per
    // node here rather than at every use.
    for (let i = 0; i < n; i++) {
      const px = (x[i] - cx) * k + w / 2;
      const py = (y[i] - cy) * k + h / 2;
      sx[i] = px;
      sy[i] = py;
      drawn[i] = radii[i] * scale;
      far[i] = (px < -200 || py < -200 || px > w + 200 || py > h + 200 ? farEdge : 0) | (px < -30 || py < -30 || px > w + 30 || py > h + 30 ? farNode : 0);
    }
    // The grid of this draw is built on the first hit test after it, not on every frame.
    this.grid = null;
    this.screenFresh = true;
    const hovered = this.hovered;
    const faded = new Uint8Array(n);
    const someFade = hovered >= 0 || props.highlight !== null;
    if (someFade) for (let i = 0; i < n; i++) faded[i] = this.faded(i) ? 1 : 0;

    ctx.lineWidth = 1;
    ctx.strokeStyle = colours.edge;
    ctx.globalAlpha = someFade ? 0.18 : 0.6;
    ctx.beginPath();
    const ends = this.edgeEnds;
    for (let e = 0; e < ends.length; e += 2) {
      const a = ends[e];
      const b = ends[e + 1];
      if (a === hovered || b === hovered || (far[a] & far[b] & farEdge) !== 0) continue;
      ctx.moveTo(sx[a], sy[a]);
      ctx.lineTo(sx[b], sy[b]);
    }
    ctx.stroke();
    if (hovered >= 0) {
      ctx.strokeStyle = colours.accent;
      ctx.globalAlpha = 0.95;
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      for (const j of graph.neighbors[hovered]) {
        ctx.moveTo(sx[hovered], sy[hovered]);
        ctx.lineTo(sx[j], sy[j]);
      }
      ctx.stroke();
    }

    // Nodes in one path per colour and fade, so a large graph costs a few fills.
    const ghosts: number[][] = [[], []];
    const fills = nodeFills(this.nodeColours(colours), faded, (i) => {
      if (far[i] & farNode) return false;
      if (!ghost[i]) return true;
      ghosts[faded[i]].push(i);
      return false;
    });
    for (const fill of fills) {
      ctx.globalAlpha = fill.faded ? 0.2 : 1;
      ctx.fillStyle = fill.colour;
      ctx.beginPath();
      for (const i of fill.nodes) {
        ctx.moveTo(sx[i] + drawn[i], sy[i]);
        ctx.arc(sx[i], sy[i], drawn[i], 0, 2 * Math.PI);
      }
      ctx.fill();
    }
    ctx.setLineDash([2, 2]);
    ctx.lineWidth = 1.25;
    ctx.strokeStyle = colours.muted;
    ghosts.forEach((list, fade) => {
      if (list.length === 0) return;
      ctx.globalAlpha = fade ? 0.2 : 1;
      ctx.beginPath();
      for (const i of list) {
        ctx.moveTo(sx[i] + this.drawn[i], sy[i]);
        ctx.arc(sx[i], sy[i], this.drawn[i], 0, 2 * Math.PI);
      }
      ctx.stroke();
    });
    ctx.setLineDash([]);

    const current = this.currentIndex();
    ctx.globalAlpha = 1;
    if (current >= 0 && !(far[current] & farNode)) {
      ctx.strokeStyle = colours.accent;
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.arc(sx[current], sy[current], this.drawn[current] + 3.5, 0, 2 * Math.PI);
      ctx.stroke();
    }
    if (hovered >= 0 && hovered !== current) {
      ctx.strokeStyle = colours.text;
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      ctx.arc(sx[hovered], sy[hovered], this.drawn[hovered] + 3, 0, 2 * Math.PI);
      ctx.stroke();
    }

    const size = labelFontSize(camera.k);
    // Widths are measured once at 12 px and scaled, so zooming does not measure every title again;
    // the context keeps the measuring font while the labels are planned, as setting a font is dear.
    const reference = `12px ${colours.font}`;
    const widths = labelWidths(reference);
    ctx.font = reference;
    const labels = planLabels({
      sx,
      sy,
      radii: this.drawn,
      titles: this.titles,
      byDegree: this.byDegree,
      neighbors: graph.neighbors,
      current,
      hovered,
      highlight: props.highlight,
      faded: (i) => faded[i] === 1,
      compact: props.compact,
      showLabels: props.showLabels,
      k: camera.k,
      width: w,
      height: h,
      measure: (text) => {
        let width = widths.get(text);
        if (width === undefined) {
          width = ctx.measureText(text).width;
          widths.set(text, width);
        }
        return (width * size) / 12;
      },
    });
    ctx.font = `${size}px ${colours.font}`;
    ctx.textBaseline = "middle";
    ctx.lineJoin = "round";
    ctx.lineWidth = 3.5;
    ctx.strokeStyle = colours.halo;
    for (const label of labels) {
      ctx.globalAlpha = label.alpha;
      ctx.strokeText(label.text, label.x, label.y);
      ctx.fillStyle = label.index === current ? colours.accent : colours.text;
      ctx.fillText(label.text, label.x, label.y);
    }
    ctx.globalAlpha = 1;
  }

  private point(event: MouseEvent): { x: number; y: number } {
    const rect = this.canvas.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  }

  /** The node under a canvas point; without a fresh grid every node is tried. */
  private hit(x: number, y: number): number {
    const sim = this.sim;
    if (!sim || !this.props || this.waiting || sim.n !== this.props.graph.nodes.length) return -1;
    if (!this.grid && this.screenFresh) this.grid = buildHitGrid(this.sx, this.sy, this.drawn, this.width, this.height);
    if (!this.grid) {
      const { camera, width: w, height: h } = this;
      const sx = Float64Array.from(sim.x, (v) => (v - camera.x) * camera.k + w / 2);
      const sy = Float64Array.from(sim.y, (v) => (v - camera.y) * camera.k + h / 2);
      return hitTest(buildHitGrid(sx, sy, Float64Array.from(this.radii, (r) => drawnRadius(r, camera.k)), w, h), x, y);
    }
    return hitTest(this.grid, x, y);
  }

  private setHovered(i: number): void {
    if (i === this.hovered) return;
    this.hovered = i;
    this.props?.onHover(i >= 0 ? this.props.graph.nodes[i].id : null);
    this.request();
  }

  private onDown(event: PointerEvent): void {
    if (event.button !== 0) return;
    const p = this.point(event);
    const i = this.hit(p.x, p.y);
    this.canvas.setPointerCapture?.(event.pointerId);
    if (i >= 0) this.drag = { kind: "node", index: i, startX: p.x, startY: p.y, moved: false };
    else {
      this.drag = { kind: "pan", lastX: p.x, lastY: p.y };
      this.autoFit = false;
      this.canvas.style.cursor = "grabbing";
    }
  }

  private onMove(event: PointerEvent): void {
    const p = this.point(event);
    const drag = this.drag;
    if (!drag) {
      const i = this.hit(p.x, p.y);
      this.canvas.style.cursor = i >= 0 ? "pointer" : "grab";
      this.setHovered(i);
      return;
    }
    if (drag.kind === "pan") {
      this.camera = { ...this.camera, x: this.camera.x - (p.x - drag.lastX) / this.camera.k, y: this.camera.y - (p.y - drag.lastY) / this.camera.k };
      this.goal = null;
      drag.lastX = p.x;
      drag.lastY = p.y;
      this.moved();
      return;
    }
    if (!drag.moved && Math.hypot(p.x - drag.startX, p.y - drag.startY) <= 4) return;
    drag.moved = true;
    this.autoFit = false;
    const wx = (p.x - this.width / 2) / this.camera.k + this.camera.x;
    const wy = (p.y - this.height / 2) / this.camera.k + this.camera.y;
    this.sim?.pin(drag.index, wx, wy);
    this.sim?.reheat(0.3);
    this.send({ type: "pin", index: drag.index, x: wx, y: wy });
    this.send({ type: "reheat", alpha: 0.3 });
    this.setHovered(drag.index);
    this.moved();
  }

  private onUp(event: PointerEvent): void {
    const drag = this.drag;
    if (drag?.kind === "node") {
      const pinned = this.props?.pinCurrent && drag.index === this.currentIndex();
      if (!pinned) {
        this.sim?.unpin(drag.index);
        this.send({ type: "unpin", index: drag.index });
      }
      if (!drag.moved && this.props) this.props.onOpen(this.props.graph.nodes[drag.index].id);
    }
    this.endDrag();
    const p = this.point(event);
    this.canvas.style.cursor = this.hit(p.x, p.y) >= 0 ? "pointer" : "grab";
  }

  private endDrag(): void {
    this.drag = null;
    this.canvas.style.cursor = "grab";
  }

  private onLeave(): void {
    if (!this.drag) this.setHovered(-1);
  }

  private onDoubleClick(event: MouseEvent): void {
    const p = this.point(event);
    if (this.hit(p.x, p.y) < 0) this.fit();
  }

  private onWheel(event: WheelEvent): void {
    event.preventDefault();
    const p = this.point(event);
    this.camera = zoomAt(this.camera, Math.exp(-event.deltaY * 0.0016), p.x, p.y, this.width, this.height);
    this.autoFit = false;
    this.goal = null;
    this.moved();
  }

  private onKey(event: KeyboardEvent): void {
    const pan = 60 / this.camera.k;
    const moves: Record<string, [number, number]> = { ArrowLeft: [-pan, 0], ArrowRight: [pan, 0], ArrowUp: [0, -pan], ArrowDown: [0, pan] };
    if (event.key === "+" || event.key === "=") this.zoomBy(1.25);
    else if (event.key === "-" || event.key === "_") this.zoomBy(0.8);
    else if (event.key === "0") this.fit();
    else if (moves[event.key]) {
      const [dx, dy] = moves[event.key];
      this.camera = { ...this.camera, x: this.camera.x + dx, y: this.camera.y + dy };
      this.goal = null;
      this.moved();
    } else return;
    event.preventDefault();
  }
}
