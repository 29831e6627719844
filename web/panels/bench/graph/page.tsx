import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { buildLinkResolver } from "../../../app/model/resolver";
import { GraphCanvas } from "../../graph/GraphCanvas";
import { buildGraph, groupGraph } from "../../graph/graphModel";
import { GraphScene } from "../../graph/graphScene";
import { notes } from "../generateNotes";

// The graph of a generated vault in a real browser: building the model, mounting the canvas
// (the layout runs in the worker above 800 nodes), the longest gap between frames while it lays
// out, and the frames of a pan that the runner drives with the mouse. Results go to #out as JSON.

const params = new URLSearchParams(location.search);
const count = Number(params.get("notes") ?? 10_000);
const layoutFrames = Number(params.get("frames") ?? 300);
const round = (n: number) => Math.round(n * 10) / 10;
const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const out = document.getElementById("out")!;

// Each note links to the one before it and to one of a few hundred hubs.
const all = notes(count).map((note, i) => ({
  ...note,
  links: [
    ...(i > 0 ? [{ target: `Note ${i - 1}`, kind: "wiki" as const }] : []),
    { target: `Note ${(i * 7919) % 300}`, kind: "wiki" as const },
  ],
}));

// Every draw of the canvas is timed, so the first one (measuring all titles, a cold start) shows apart
// from the frame it lands in.
const draws: number[] = [];
const scene = GraphScene.prototype as unknown as { draw: () => void };
const draw = scene.draw;
scene.draw = function (this: { waiting?: unknown }) {
  // A large graph draws nothing until its worker's first positions arrive: those blank draws are left out.
  const blank = Boolean(this.waiting);
  const start = performance.now();
  draw.call(this);
  if (!blank) draws.push(performance.now() - start);
};

async function run(): Promise<void> {
  const result: Record<string, number> = { notes: count };
  let t0 = performance.now();
  const resolver = buildLinkResolver(all);
  result.resolverMs = round(performance.now() - t0);
  t0 = performance.now();
  const graph = buildGraph(all, resolver);
  result.modelMs = round(performance.now() - t0);
  result.links = graph.edges.length;
  const grouping = groupGraph(graph, "folder");

  const root = createRoot(document.getElementById("root")!);
  t0 = performance.now();
  flushSync(() =>
    root.render(<GraphCanvas graph={graph} grouping={grouping} currentId={null} highlight={null} showLabels layoutKey="bench" label="Graph" onOpen={() => {}} />),
  );
  result.mountMs = round(performance.now() - t0);

  const gaps: number[] = [];
  let last = await frame();
  for (let i = 0; i < layoutFrames; i++) {
    const now = await frame();
    gaps.push(now - last);
    last = now;
  }
  const layout = sorted(gaps);
  result.layoutLongestFrameMs = round(layout[layout.length - 1]);
  result.layoutFrameMedianMs = round(layout[Math.floor(layout.length / 2)]);
  result.layoutFramesOver50Ms = gaps.filter((g) => g > 50).length;
  result.firstLongFrame = gaps.findIndex((g) => g > 50);
  result.firstDrawMs = round(draws[0] ?? 0);
  result.drawMedianMs = round(sorted(draws)[Math.floor(draws.length / 2)] ?? 0);
  result.draws = draws.length;

  // The runner pans with the mouse while the page counts frames.
  const pan: number[] = [];
  let panning = true;
  (window as unknown as { stopPan: () => void }).stopPan = () => (panning = false);
  out.textContent = "pan";
  last = await frame();
  while (panning) {
    const now = await frame();
    pan.push(now - last);
    last = now;
  }
  const p = sorted(pan);
  result.panFrames = p.length;
  result.panFrameMedianMs = round(p[Math.floor(p.length / 2)] ?? 0);
  result.panFrameP95Ms = round(p[Math.min(p.length - 1, Math.floor(p.length * 0.95))] ?? 0);
  root.unmount();
  out.textContent = JSON.stringify(result);
}

// With ?wait the runner starts the run itself, once its own scripts are in the page, so that their
// set-up does not land in the frames being timed.
if (params.has("wait")) (window as unknown as { startBench: () => void }).startBench = () => void run();
else void run();
