// Browser timing of typing into a long note (100 KiB unless KORVANE_BENCH_NOTE_KB says otherwise),
// side by side with a bare contenteditable holding the same text, in one Chromium, in a vault of
// 10,000 generated notes besides it (KORVANE_BENCH_NOTES).
// Run: scripts/with-test-env e2e/run bench/browser/typing.bench.mjs
// Both pages get the same keys the same way (words of a few letters, a short pause between keys
// and a longer one after each word, so that the work an editor puts off to a pause runs too),
// with the caret in a paragraph half-way through the note; the rounds alternate the two pages.
// For each key it records the time from the key's event to the next animation frame after its
// input event, to the end of that frame's drawing, and the Event Timing API's duration of the
// interaction (to the next paint, in steps of 8 ms). Each figure is printed beside the bare
// contenteditable's with their ratio, and all go to build/bench/browser-typing.json.
// Measured on a shared 8-core machine under load, 100 KiB, five rounds (200 keys) of each page:
// key to frame drawn 21-25 ms against 26-30 ms for the bare page (0.83-0.85x, 0.90x before the
// placeholder, the page-style rule and the writing back were made to follow only what changed);
// interaction to next paint 32-40 ms against 24-32 ms. What a key costs beyond the bare page is
// mostly the browser's visibility checks of every block drawn as a long note (content-visibility),
// about 4 ms a frame at 2,400 blocks, against the layout and hit testing those blocks save.
// BENCH_TRACE=/tmp/x records Chromium's performance trace of the first round of each page.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { openBrowser } from "../../e2e/lib/harness.mjs";
import { openVault } from "./openVault.mjs";
import { longNote } from "./notes.mjs";
import { traced } from "./trace.mjs";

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

/**
 * Times every key on the page it runs in: key event to the frame after its input, and to the end
 * of that frame's rendering (a message posted from the frame's callback runs once it is drawn).
 */
function instrument() {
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
  const longTasks = (window.__longTasks = []);
  new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ entryTypes: ["longtask"] });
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
const round1 = (x) => (x === null ? null : Math.round(x * 10) / 10);
const round2 = (x) => (x === null ? null : Math.round(x * 100) / 100);


/** Types the round's words at the caret and answers the page's figures for them. */
async function typeRound(page, round) {
  await page.bringToFront();
  await page.evaluate(() => {
    window.__keys.length = 0;
    window.__painted.length = 0;
    window.__eventDurations.clear();
    window.__longTasks.length = 0;
  });
  for (let w = 0; w < words; w++) {
    await page.keyboard.type(` zoë${round}${w}`, { delay: kKeyGapMs });
    await page.waitForTimeout(kWordGapMs);
  }
  await page.waitForTimeout(200);
  return page.evaluate(() => ({
    keys: [...window.__keys],
    painted: [...window.__painted],
    events: [...window.__eventDurations.values()],
    longTasks: [...window.__longTasks],
  }));
}

/** A bare contenteditable page holding the note as marked draws it, in a column like the editor's. */
async function bareHtml(note) {
  const { marked } = await import(join(root, "web", "node_modules", "marked", "lib", "marked.esm.js"));
  const body = marked.parse(note.replace(/^---\n[\s\S]*?\n---\n/, ""), { async: false });
  return `<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; font: 17px/1.6 sans-serif; }
#doc { max-width: 760px; margin: 0 auto; padding: 24px; outline: none; }
</style></head><body><div id="doc" contenteditable="true" spellcheck="true">${body}</div></body></html>`;
}

test(`typing in a ${kb} KiB note`, { timeout: 900_000 }, async (t) => {
  const vault = join(work, `Typing${kb}`);
  mkdirSync(vault, { recursive: true });
  if (noteCount > 0) execFileSync(join(root, "build", "bench", "korvane_vault_gen"), [vault, String(noteCount)]);
  const note = longNote(kb * 1024, kMiddle);
  writeFileSync(join(vault, "Typing.md"), note);

  const { context, page, close } = await openBrowser();
  try {
    await openVault(page, vault, instrument);
    await page.locator('[data-tree-rel="Typing.md"]').click({ timeout: 30_000 });
    await page.locator('.ProseMirror[contenteditable="true"] p', { hasText: "Last words of the long note." }).waitFor({ timeout: 300_000 });
    await page.locator(".ProseMirror p", { hasText: kMiddle }).click();
    await page.keyboard.press("End");

    const bare = await context.newPage();
    await bare.setContent(await bareHtml(note));
    await bare.evaluate(instrument);
    await bare.locator("#doc p", { hasText: kMiddle }).click();
    await bare.keyboard.press("End");

    const ours = { keys: [], painted: [], events: [], longTasks: [] };
    const peer = { keys: [], painted: [], events: [], longTasks: [] };
    // Each round's medians of the two pages, typed one right after the other, and their ratio.
    const pairs = [];
    // BENCH_PROFILE=/tmp/x.cpuprofile records the page's CPU profile of our rounds; BENCH_TRACE=/tmp/x
    // records the performance trace of the first round of each page to /tmp/x.ours.json and
    // /tmp/x.bare.json.
    const profile = process.env.BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
    if (profile) await profile.send("Profiler.enable");
    for (let round = 0; round < rounds; round++) {
      if (profile) await profile.send("Profiler.start");
      const trace = round === 0 ? process.env.BENCH_TRACE : undefined;
      const a = trace ? await traced(page, `${trace}.ours.json`, () => typeRound(page, round)) : await typeRound(page, round);
      if (profile) writeFileSync(process.env.BENCH_PROFILE, JSON.stringify((await profile.send("Profiler.stop")).profile));
      const b = trace ? await traced(bare, `${trace}.bare.json`, () => typeRound(bare, round)) : await typeRound(bare, round);
      for (const k of Object.keys(ours)) {
        ours[k].push(...a[k]);
        peer[k].push(...b[k]);
      }
      const pair = {};
      for (const k of ["keys", "painted", "events"]) pair[k] = median(a[k]) !== null && median(b[k]) ? median(a[k]) / median(b[k]) : null;
      pairs.push(pair);
    }
    const typed = await page.locator(".ProseMirror p", { hasText: kMiddle }).textContent();
    if (!typed.includes(`zoë${rounds - 1}${words - 1}`)) throw new Error(`the keys did not reach the note: ${typed}`);

    const report = {
      kb,
      bytes: Buffer.byteLength(note),
      keys: ours.keys.length,
      keyToFrameMsMedian: round1(median(ours.keys)),
      bareKeyToFrameMsMedian: round1(median(peer.keys)),
      keyToFrameRatio: Number((median(ours.keys) / median(peer.keys)).toFixed(2)),
      keyToPaintMsMedian: round1(median(ours.painted)),
      bareKeyToPaintMsMedian: round1(median(peer.painted)),
      keyToPaintRatio: Number((median(ours.painted) / median(peer.painted)).toFixed(2)),
      interactionRatio: Number((median(ours.events) / median(peer.events)).toFixed(2)),
      keyToFrameMsP90: round1([...ours.keys].sort((x, y) => x - y)[Math.floor(ours.keys.length * 0.9)]),
      bareKeyToFrameMsP90: round1([...peer.keys].sort((x, y) => x - y)[Math.floor(peer.keys.length * 0.9)]),
      // Interactions whose next paint came after 16 ms, as the browser's Event Timing reports them.
      slowInteractions: ours.events.length,
      bareSlowInteractions: peer.events.length,
      interactionMsMedian: round1(median(ours.events)),
      bareInteractionMsMedian: round1(median(peer.events)),
      // The ratios of the rounds' medians, paired round by round, and their median.
      keyToFrameRatioOfPairs: round2(median(pairs.map((p) => p.keys))),
      keyToPaintRatioOfPairs: round2(median(pairs.map((p) => p.painted))),
      interactionRatioOfPairs: round2(median(pairs.filter((p) => p.events !== null).map((p) => p.events))),
      longTasksWhileTyping: ours.longTasks.length,
      bareLongTasksWhileTyping: peer.longTasks.length,
      longestTaskWhileTypingMs: round1(Math.max(0, ...ours.longTasks)),
      notesInVault: noteCount + 1,
      ratioGoal: 1.2,
    };
    // Side by side, one line per figure: ours, the bare contenteditable, and their ratio.
    const side = (name, a, b, ratio) => t.diagnostic(`${name}: ours ${a} ms, bare contenteditable ${b} ms, ${ratio}x (goal ${report.ratioGoal}x)`);
    side("key to next frame (median)", report.keyToFrameMsMedian, report.bareKeyToFrameMsMedian, report.keyToFrameRatio);
    side("key to frame drawn (median)", report.keyToPaintMsMedian, report.bareKeyToPaintMsMedian, report.keyToPaintRatio);
    side("interaction to next paint (median)", report.interactionMsMedian, report.bareInteractionMsMedian, report.interactionRatio);
    t.diagnostic(
      `ratios of the rounds paired: key to frame ${report.keyToFrameRatioOfPairs}x, frame drawn ${report.keyToPaintRatioOfPairs}x, ` +
        `interaction ${report.interactionRatioOfPairs}x; long tasks while typing: ours ${report.longTasksWhileTyping} ` +
        `(longest ${report.longestTaskWhileTypingMs} ms), bare ${report.bareLongTasksWhileTyping}`,
    );
    t.diagnostic(JSON.stringify(report));
    const out = join(root, "build", "bench");
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, "browser-typing.json"), JSON.stringify({ ...report, ours, peer }, null, 2) + "\n");
  } finally {
    await close();
  }
});
