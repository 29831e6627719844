// Browser timing of typing into a long note (100 KiB unless KORVANE_BENCH_NOTE_KB says otherwise),
// in a vault of 10,000 generated notes besides it (KORVANE_BENCH_NOTES) with the panels the app
// opens by default (the file tree on the left, the right panel beside the note), side by side
// with a bare contenteditable holding the same text on the same page: a frame laid over the app,
// shown only while it is typed in (the app is then out of the page's rendering), so that both
// share the page's main thread.
// Run: scripts/with-test-env e2e/run bench/browser/typing.bench.mjs
// Both get the same keys the same way (words of a few letters, a short pause between keys and a
// longer one after each word, so that the work an editor puts off to a pause runs too), with the
// caret in a paragraph half-way through the note; the rounds alternate the two.
// For each key it records the time from the key's event to the next animation frame after its
// input event, to the end of that frame's drawing, and the Event Timing API's duration of the
// interaction (to the next paint, in steps of 8 ms). Each figure is printed beside the bare
// contenteditable's with their ratio, with the main thread's tasks over 50 and 100 ms while each
// typed, read from Chromium's trace; all go to build/bench/browser-typing.json.
// The Event Timing durations come in steps of 8 ms, so their median moves by whole steps (40 ms
// against 32 ms is 1.25x); their mean is printed beside it.
// Measured on two cores of the shared machine, 100 KiB, 10,001 notes, runs of three rounds of 40
// keys (load average 7 to 27), before and after the busy status dot became an animated image, in
// pairs of runs: Event Timing median 1.0x, 1.0x, 1.33x, 1.0x before and 1.0x in every run after;
// mean 1.03x to 1.12x before, 0.92x to 0.99x after (0.83x to 1.10x over 13 runs); key to frame
// drawn 0.85x to 1.10x. From the trace (BENCH_TRACE), a round drew 150 frames against the bare
// page's 56, 62 of them for the dot's CSS animation: a running animation is sampled again by every
// task that reads style (each key event does), which asks for one more frame. After it, 86. What
// is left per frame: the long note's content-visibility check of its ~860 drawn blocks (about 2 ms
// under load; twice in a key's frame while the space standing for the held blocks is resized after
// each key, and its resize observer asks for one more frame), and layerizing (1.3-1.7 ms against
// 0.2 ms; half of it the panels' clipped rows and icons, as far as hiding them shows).
// BENCH_PROFILE=/tmp/x.cpuprofile records the page's CPU profile of the first round in the app.
// BENCH_TRACE=/tmp/x writes the full trace of each round of each to /tmp/x.<round>.ours.json and
// /tmp/x.<round>.bare.json.
// BENCH_CSS='<rules>' lays a style sheet over the app before the keys, to weigh a change of style
// without a build.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { openBrowser } from "../../e2e/lib/harness.mjs";
import { openVault } from "./openVault.mjs";
import { longNote } from "./notes.mjs";
import { followCalls } from "./quiet.mjs";
import { taskFigures, tracedTasks } from "./longTasks.mjs";

const root = process.env.KORVANE_E2E_ROOT;
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const kb = Number(process.env.KORVANE_BENCH_NOTE_KB ?? 100);
// The note is typed in among this many generated notes, as in a vault in daily use.
const noteCount = Number(process.env.KORVANE_BENCH_NOTES ?? 10_000);
const rounds = Number(process.env.KORVANE_BENCH_ROUNDS ?? 3);
const words = Number(process.env.KORVANE_BENCH_WORDS ?? 8);
const kMiddle = "Caret goes here in the middle.";
const kKeyGapMs = 70;
const kWordGapMs = 450;
// What a key's interaction is taken to last when the browser leaves it out as under 16 ms.
const kUntimedMs = 8;

/**
 * Times every key on the page it runs in: key event to the frame after its input, and to the end
 * of that frame's rendering (a message posted from the frame's callback runs once it is drawn).
 */
function instrument() {
  // Set up once a document: the app's start-up script also runs in the frame laid over it.
  if (window.__keys) return;
  const keys = (window.__keys = []);
  const painted = (window.__painted = []);
  const events = (window.__eventDurations = new Map());
  let pending = null;
  document.addEventListener("keydown", (e) => (pending = { at: e.timeStamp }), true);
  document.addEventListener(
    "input",
    () => {
      const p = pending;
      pending = null;
      if (!p) return;
      requestAnimationFrame(() => {
        keys.push(performance.now() - p.at);
        const channel = new MessageChannel();
        channel.port1.onmessage = () => painted.push(performance.now() - p.at);
        channel.port2.postMessage(null);
      });
    },
    true,
  );
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (!e.interactionId) continue;
      events.set(e.interactionId, Math.max(events.get(e.interactionId) ?? 0, e.duration));
    }
  }).observe({ type: "event", durationThreshold: 16, buffered: true });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : null;
};
const mean = (values) => (values.length ? values.reduce((a, b) => a + b, 0) / values.length : null);
const round1 = (x) => (x === null ? null : Math.round(x * 10) / 10);
const round2 = (x) => (x === null ? null : Math.round(x * 100) / 100);

/**
 * Types the round's words at the caret and answers the figures `frame` took of them (the app's
 * page or the bare frame over it), with the main thread's tasks meanwhile.
 */
async function typeRound(page, frame, round, traceFile) {
  await frame.evaluate(() => {
    window.__keys.length = 0;
    window.__painted.length = 0;
    window.__eventDurations.clear();
  });
  const { result, tasks } = await tracedTasks(
    page,
    async () => {
      for (let w = 0; w < words; w++) {
        await page.keyboard.type(` zoë${round}${w}`, { delay: kKeyGapMs });
        await page.waitForTimeout(kWordGapMs);
      }
      await page.waitForTimeout(200);
      return frame.evaluate(() => ({ keys: [...window.__keys], painted: [...window.__painted], events: [...window.__eventDurations.values()] }));
    },
    traceFile,
  );
  // The browser reports no interaction under 16 ms: each key it left out counts as its 8 ms step,
  // so that a page whose keys are often that quick is not judged by its slow ones alone.
  const quick = Math.max(0, result.keys.length - result.events.length);
  return { ...result, events: [...result.events, ...Array(quick).fill(kUntimedMs)], quick: [quick], taskMs: tasks.map((t) => t.ms) };
}

/** The body of a bare contenteditable page holding the note as marked draws it, in a column like the editor's. */
async function bareHtml(note) {
  const { marked } = await import(join(root, "web", "node_modules", "marked", "lib", "marked.esm.js"));
  const body = marked.parse(note.replace(/^---\n[\s\S]*?\n---\n/, ""), { async: false });
  return `<!doctype html><html><head><meta charset="utf-8"><style>
html { background: #fff; }
body { margin: 0; font: 17px/1.6 sans-serif; }
#doc { max-width: 760px; margin: 0 auto; padding: 24px; outline: none; }
</style></head><body><div id="doc" contenteditable="true" spellcheck="true">${body}</div></body></html>`;
}

/** Lays the bare page over the app in a frame of the same document, hidden until it is typed in. */
async function addBareFrame(page, html) {
  await page.evaluate((srcdoc) => {
    const frame = document.createElement("iframe");
    frame.id = "bench-bare";
    frame.style.cssText = "position:fixed;inset:0;width:100vw;height:100vh;border:0;z-index:2147483647;display:none;background:#fff";
    frame.srcdoc = srcdoc;
    document.body.append(frame);
    return new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
  }, html);
  const frame = page.frames().find((f) => f.parentFrame() === page.mainFrame() && f.url() === "about:srcdoc");
  await frame.evaluate(instrument);
  return frame;
}

// While the bare page is typed in, the app under it is taken out of the page's rendering, so that
// the bare page's frames carry none of the app's drawing: what both share is the page's thread.
const showBare = (page, shown) =>
  page.evaluate((on) => {
    document.getElementById("bench-bare").style.display = on ? "block" : "none";
    document.getElementById("root").style.display = on ? "none" : "";
  }, shown);

/** Puts the caret at the end of the paragraph half-way through the note, in the app or the bare frame. */
async function caretInMiddle(page, frame, bare) {
  await showBare(page, bare);
  // The app draws the blocks far below the view as they come near it: the caret's paragraph is
  // reached by scrolling down to it, as a reader does.
  if (!bare)
    await page.waitForFunction(
      (text) => {
        const p = [...document.querySelectorAll(".ProseMirror > p")].find((e) => e.textContent.includes(text));
        if (p?.checkVisibility()) return true;
        const scroller = document.querySelector(".qm-editor-scroll");
        scroller.scrollTop += scroller.clientHeight;
        return false;
      },
      kMiddle,
      { polling: 100, timeout: 120_000 },
    );
  await frame.locator(bare ? "#doc p" : ".ProseMirror p", { hasText: kMiddle }).click();
  await page.keyboard.press("End");
  // What showing or hiding the frame set off settles before the keys.
  await page.waitForTimeout(1000);
}

test(`typing in a ${kb} KiB note`, { timeout: 900_000 }, async (t) => {
  const vault = join(work, `Typing${kb}`);
  mkdirSync(vault, { recursive: true });
  if (noteCount > 0) execFileSync(join(root, "build", "bench", "korvane_vault_gen"), [vault, String(noteCount)]);
  const note = longNote(kb * 1024, kMiddle);
  writeFileSync(join(vault, "Typing.md"), note);

  const { page, close } = await openBrowser();
  try {
    await page.setViewportSize({ width: 1400, height: 900 });
    const calls = followCalls(page);
    await openVault(page, vault, instrument);
    // The panels stand beside the note while it is typed in: the file tree and tags on the left as
    // a vault opens, and the right panel (outline, backlinks, graph), which follow the note.
    await page.getByRole("button", { name: "Show right panel" }).click();
    await page.locator('[data-tree-rel="Typing.md"]').click({ timeout: 30_000 });
    // The note's end is in the editor once it has loaded, though far below the view it is not drawn.
    await page.locator('.ProseMirror[contenteditable="true"] p', { hasText: "Last words of the long note." }).waitFor({ state: "attached", timeout: 300_000 });
    // Typing starts once what the vault's opening set off is over (the index of every note).
    await calls.settled();
    const bigWhileOpening = calls.big.length;
    const panels = await page.evaluate(() => ({
      treeRows: document.querySelectorAll("[data-tree-rel]").length,
      sections: [...document.querySelectorAll("aside.qm-panel")].map(
        (p) => `${p.getAttribute("aria-label")}: ${[...p.querySelectorAll("section.qm-section")].map((s) => s.getAttribute("aria-label")).join(", ")}`,
      ),
    }));
    if (panels.treeRows === 0 || panels.sections.length < 2) throw new Error(`the panels are not open: ${JSON.stringify(panels)}`);
    if (process.env.BENCH_CSS) await page.addStyleTag({ content: process.env.BENCH_CSS });
    const bare = await addBareFrame(page, await bareHtml(note));
    const app = page.mainFrame();

    const ours = { keys: [], painted: [], events: [], quick: [], taskMs: [] };
    const peer = { keys: [], painted: [], events: [], quick: [], taskMs: [] };
    // Each round's medians of the two, typed one right after the other, and their ratio.
    const pairs = [];
    for (let round = 0; round < rounds; round++) {
      const trace = process.env.BENCH_TRACE ? `${process.env.BENCH_TRACE}.${round}` : null;
      // Which of the two goes first alternates, so that neither always follows the other's work.
      const order = round % 2 === 0 ? ["ours", "bare"] : ["bare", "ours"];
      const got = {};
      for (const which of order) {
        const isBare = which === "bare";
        await caretInMiddle(page, isBare ? bare : app, isBare);
        // BENCH_PROFILE=/tmp/x.cpuprofile records the page's CPU profile of our first round.
        const profile = process.env.BENCH_PROFILE && round === 0 && !isBare ? await page.context().newCDPSession(page) : null;
        if (profile) {
          await profile.send("Profiler.enable");
          await profile.send("Profiler.start");
        }
        got[which] = await typeRound(page, isBare ? bare : app, round, trace && `${trace}.${which}.json`);
        if (profile) writeFileSync(process.env.BENCH_PROFILE, JSON.stringify((await profile.send("Profiler.stop")).profile));
      }
      await showBare(page, false);
      for (const k of Object.keys(ours)) {
        ours[k].push(...got.ours[k]);
        peer[k].push(...got.bare[k]);
      }
      const pair = {};
      for (const k of ["keys", "painted", "events"]) pair[k] = median(got.ours[k]) !== null && median(got.bare[k]) ? median(got.ours[k]) / median(got.bare[k]) : null;
      pairs.push(pair);
    }
    const typed = await page.locator(".ProseMirror p", { hasText: kMiddle }).textContent();
    const bareTyped = await bare.locator("#doc p", { hasText: kMiddle }).textContent();
    for (let r = 0; r < rounds; r++)
      for (let w = 0; w < words; w++) {
        if (!typed.includes(`zoë${r}${w}`)) throw new Error(`the keys did not reach the note: ${typed}`);
        if (!bareTyped.includes(`zoë${r}${w}`)) throw new Error(`the keys did not reach the bare page: ${bareTyped}`);
      }

    const p90 = (values) => round1([...values].sort((x, y) => x - y)[Math.floor(values.length * 0.9)]);
    const ratio = (a, b) => Number((a / b).toFixed(2));
    const ourTasks = taskFigures(ours.taskMs.map((ms) => ({ ms })));
    const bareTasks = taskFigures(peer.taskMs.map((ms) => ({ ms })));
    const report = {
      kb,
      bytes: Buffer.byteLength(note),
      notesInVault: noteCount + 1,
      panels,
      keys: ours.keys.length,
      keyToFrameMsMedian: round1(median(ours.keys)),
      bareKeyToFrameMsMedian: round1(median(peer.keys)),
      keyToFrameRatio: ratio(median(ours.keys), median(peer.keys)),
      keyToPaintMsMedian: round1(median(ours.painted)),
      bareKeyToPaintMsMedian: round1(median(peer.painted)),
      keyToPaintRatio: ratio(median(ours.painted), median(peer.painted)),
      // The browser's Event Timing of each key's interaction (those over 16 ms, the least it reports).
      interactionMsMedian: round1(median(ours.events)),
      bareInteractionMsMedian: round1(median(peer.events)),
      interactionRatio: ratio(median(ours.events), median(peer.events)),
      // The browser gives each duration in steps of 8 ms, so that medians move by whole steps; the
      // mean over every key shows the finer difference.
      interactionMsMean: round1(mean(ours.events)),
      bareInteractionMsMean: round1(mean(peer.events)),
      interactionMeanRatio: ratio(mean(ours.events), mean(peer.events)),
      interactionsUnder16Ms: ours.quick.reduce((a, b) => a + b, 0),
      bareInteractionsUnder16Ms: peer.quick.reduce((a, b) => a + b, 0),
      keyToFrameMsP90: p90(ours.keys),
      bareKeyToFrameMsP90: p90(peer.keys),
      interactionMsP90: p90(ours.events),
      bareInteractionMsP90: p90(peer.events),
      // The ratios of the rounds' medians, paired round by round, and their median.
      keyToFrameRatioOfPairs: round2(median(pairs.map((p) => p.keys))),
      keyToPaintRatioOfPairs: round2(median(pairs.map((p) => p.painted))),
      interactionRatioOfPairs: round2(median(pairs.filter((p) => p.events !== null).map((p) => p.events))),
      tasksWhileTyping: ourTasks,
      bareTasksWhileTyping: bareTasks,
      ratioGoal: 1.2,
      // The machine's load (1, 5 and 15 minutes) when the figures were taken.
      loadAverage: loadavg().map((x) => Math.round(x * 10) / 10),
    };
    // Side by side, one line per figure: ours, the bare contenteditable, and their ratio.
    const side = (name, a, b, r) => t.diagnostic(`${name}: ours ${a} ms, bare contenteditable ${b} ms, ${r}x (goal ${report.ratioGoal}x)`);
    side("key to next frame (median)", report.keyToFrameMsMedian, report.bareKeyToFrameMsMedian, report.keyToFrameRatio);
    side("key to frame drawn (median)", report.keyToPaintMsMedian, report.bareKeyToPaintMsMedian, report.keyToPaintRatio);
    side("Event Timing per key (median)", report.interactionMsMedian, report.bareInteractionMsMedian, report.interactionRatio);
    side("Event Timing per key (mean)", report.interactionMsMean, report.bareInteractionMsMean, report.interactionMeanRatio);
    t.diagnostic(
      `keys the browser timed under 16 ms (counted as ${kUntimedMs} ms): ours ${report.interactionsUnder16Ms} of ${report.keys}, ` +
        `bare ${report.bareInteractionsUnder16Ms} of ${peer.keys.length}`,
    );
    t.diagnostic(
      `ratios of the rounds paired: key to frame ${report.keyToFrameRatioOfPairs}x, frame drawn ${report.keyToPaintRatioOfPairs}x, ` +
        `Event Timing ${report.interactionRatioOfPairs}x`,
    );
    t.diagnostic(
      `main thread tasks while typing (trace): ours ${ourTasks.tasksOver50Ms} over 50 ms, ${ourTasks.tasksOver100Ms} over 100 ms, ` +
        `longest ${ourTasks.longestTaskMs} ms; bare ${bareTasks.tasksOver50Ms}, ${bareTasks.tasksOver100Ms}, longest ${bareTasks.longestTaskMs} ms`,
    );
    t.diagnostic(`vault of ${report.notesInVault} notes, ${panels.treeRows} tree rows drawn; ${panels.sections.join("; ")}`);
    t.diagnostic(`load average ${report.loadAverage.join(", ")}`);
    const opening = calls.big.slice(0, bigWhileOpening);
    const typing = calls.big.slice(bigWhileOpening);
    if (opening.length) t.diagnostic(`calls answered with over a MiB while the vault opened: ${JSON.stringify(opening)}`);
    if (typing.length) t.diagnostic(`calls answered with over a MiB while typing: ${JSON.stringify(typing)}`);
    t.diagnostic(JSON.stringify(report));
    const out = join(root, "build", "bench");
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, "browser-typing.json"), JSON.stringify({ ...report, pairs, ours, peer }, null, 2) + "\n");
  } finally {
    await close();
  }
});
