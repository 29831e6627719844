import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { useIndexStore } from "../../app/stores/indexStore";
import { filterNotes, groupNotes, categoryList, sortNotes } from "../notes/dashboardRules";
import { NotesDashboard } from "../notes/NotesDashboard";
import { notes } from "./generateNotes";

// The notes dashboard with a 10k-note index in a real browser: the pure rules, drawing it on
// Home and in a side panel, a filter keystroke, and the frames of scrolling the side panel to
// its end. The medians go to #out as JSON (read by run-chromium.mjs).

const params = new URLSearchParams(location.search);
const count = Number(params.get("notes") ?? 10_000);
const runs = Number(params.get("runs") ?? 5);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const round = (n: number) => Math.round(n * 10) / 10;
const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

function time(f: () => void): number {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    f();
    samples.push(performance.now() - t0);
  }
  return round(median(samples));
}

async function run(): Promise<Record<string, number>> {
  const all = notes(count);
  const result: Record<string, number> = { notes: count };
  result.rulesMs = time(() => {
    const list = categoryList([], all);
    groupNotes(sortNotes(filterNotes(all, { text: "#tag5", category: null, coversOnly: false }), "title", "asc"), list, { selected: null, groupBy: "category", filtered: true });
  });
  useIndexStore.setState({ notes: all, notesMap: new Map(all.map((n) => [n.rel, n])) });

  const host = document.getElementById("root")!;
  const mount = (roomy: boolean, box: string) => {
    host.style.cssText = box;
    const root = createRoot(host);
    const t0 = performance.now();
    flushSync(() => root.render(<NotesDashboard roomy={roomy} />));
    void host.offsetHeight;
    return { root, ms: performance.now() - t0 };
  };
  const homeSamples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const { root, ms } = mount(true, "width:1100px");
    homeSamples.push(ms);
    root.unmount();
  }
  result.drawOnHomeMs = round(median(homeSamples));

  const panelSamples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const { root, ms } = mount(false, "width:300px;height:700px;overflow:auto");
    panelSamples.push(ms);
    root.unmount();
  }
  result.drawInPanelMs = round(median(panelSamples));

  const { root } = mount(false, "width:300px;height:700px;overflow:auto");
  (host.querySelector('button[aria-label="Filter notes"]') as HTMLButtonElement).click();
  await frame();
  const field = host.querySelector("input.qm-dash-search") as HTMLInputElement;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  const t0 = performance.now();
  setValue.call(field, "tag5");
  field.dispatchEvent(new Event("input", { bubbles: true }));
  void host.offsetHeight;
  result.filterKeystrokeMs = round(performance.now() - t0);
  setValue.call(field, "");
  field.dispatchEvent(new Event("input", { bubbles: true }));
  await frame();

  // Scrolling the side panel a screenful a frame, until its end stays put for 30 frames (a
  // group's further pages are drawn only when the user scrolls near its end, so rows passed by
  // quickly stay undrawn).
  const frames: number[] = [];
  let last = await frame();
  let still = 0;
  while (still < 30 && frames.length < 5000) {
    const height = host.scrollHeight;
    host.scrollTop += 700;
    const now = await frame();
    frames.push(now - last);
    last = now;
    still = host.scrollHeight === height && host.scrollTop + host.clientHeight >= host.scrollHeight - 1 ? still + 1 : 0;
  }
  result.scrollFrames = frames.length;
  result.scrollFrameMedianMs = round(median(frames));
  result.scrollFrameP95Ms = round(percentile(frames, 0.95));
  result.rowsDrawnAtEnd = host.querySelectorAll("[data-rel]").length;
  root.unmount();
  return result;
}

void run().then((r) => (document.getElementById("out")!.textContent = JSON.stringify(r)));
