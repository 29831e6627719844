// Browser timing of opening a long note (1 MiB unless KORVANE_BENCH_NOTE_KB says otherwise) in the
// editor, through the loopback bridge in Chromium: the note is clicked in the file tree, then a
// short note, then the long one again, a few rounds.
// Run: scripts/with-test-env e2e/run bench/browser/open-note.bench.mjs
// For each opening it records the time from the click to the note_read answer, to the first block
// of the note in the editor (the first screen readable), and to its last block drawn (the whole
// note on the page); and the main thread's long tasks from the click to a second after that.
// BENCH_PROFILE=/tmp/x.cpuprofile records the page's CPU profile of the last opening. The figures
// go to the test's diagnostics and to build/bench/browser-open-note.json.
// The peers: a bare Tiptap setContent of the same text in the editor bench page, drawn as a long
// note, from its parsed document (the floor) and from marked's HTML of the text.
// Measured on a shared 8-core machine under load, 1 MiB (about 18,000 blocks), median of the
// rounds: 11.6-16.6 s from click to the note on screen, 8.9 s of it the browser's layout of every
// block (forced when the editor reads back its selection); with the blocks off screen left out of
// layout, 3.3-4.8 s, first block and last alike: one task of parse and view. Now the start of the
// note is shown read-only first: first block 0.21-0.31 s, last block 4.7-5.9 s, 1.0-1.1x the floor
// in most runs (1.56x in one whose floor ran on a quieter machine), 0.8-0.9x the HTML peer.
// Loaded piece by piece, against the load in one go timed just before on the same machine, 1 MiB,
// three rounds each (two runs), until the whole note is drawn: first block 0.17-0.42 s against
// 0.25-0.35 s, whole 6.0-9.1 s against 3.7-4.1 s, longest task after the first block 0.12-0.29 s
// (1-5 tasks over 0.1 s, most of them frames of the whole note once drawn, whose visibility
// checks of 18,000 blocks alone take 30 ms) against 3.4-3.8 s.
// BENCH_TRACE=/tmp/x.json records Chromium's performance trace of the last opening.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, openBrowser } from "../../e2e/lib/harness.mjs";
import { longNote } from "./notes.mjs";
import { traced } from "./trace.mjs";

const root = process.env.KORVANE_E2E_ROOT;
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const kb = Number(process.env.KORVANE_BENCH_NOTE_KB ?? 1024);
const rounds = Number(process.env.KORVANE_BENCH_ROUNDS ?? 3);

/** Times each opening from the click on a tree row, seen from the page itself. */
function instrument() {
  const longTasks = (window.__longTasks = []);
  new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => ({ start: e.startTime, duration: e.duration })))).observe({ entryTypes: ["longtask"] });
  window.__opening = null;
  document.addEventListener("click", (event) => {
    if (event.target instanceof Element && event.target.closest('[data-tree-rel="Long.md"]')) window.__opening = { clickAt: performance.now() };
  }, true);
  const text = (snippet) => [...document.querySelectorAll(".ProseMirror p")].some((p) => p.textContent === snippet);
  // The last words close the note: only its last few blocks are looked at, so that watching a
  // note that grows piece by piece does not cost more with every piece.
  const last = (snippet) => {
    const editor = document.querySelector(".ProseMirror");
    // Blocks still held back from the page while a long note loads are not on screen yet.
    if (!editor || editor.hasAttribute("data-qm-held") || editor.hasAttribute("aria-busy")) return false;
    let block = editor.lastElementChild;
    for (let i = 0; block && i < 3; i++, block = block.previousElementSibling) if (block.textContent === snippet) return true;
    return false;
  };
  new MutationObserver(() => {
    const o = window.__opening;
    if (!o || o.lastMs !== undefined) return;
    if (o.firstMs === undefined && text("First words of the long note.")) o.firstMs = performance.now() - o.clickAt;
    if (o.firstMs !== undefined && last("Last words of the long note.")) o.lastMs = performance.now() - o.clickAt;
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["data-qm-held", "aria-busy"] });
}

/**
 * The peers, in an editor drawn as the app draws a long note (the editor bench page, medians of
 * the rounds): a bare Tiptap `setContent` of the same text's document, parsed beforehand (the
 * floor), and of the HTML that marked makes of the text, which Tiptap parses itself.
 */
async function bareSetContent(note) {
  const { withBenchPage } = await import(join(root, "web", "scripts", "benchPage.mjs"));
  let result = null;
  await withBenchPage(join(root, "web", "editor", "bench"), async (page, base) => {
    await page.addInitScript((text) => {
      window.__benchNote = text;
    }, note);
    await page.goto(`${base}?runs=${rounds}&long&floorOnly`, { waitUntil: "commit" });
    await page.waitForFunction(() => document.getElementById("out")?.textContent?.startsWith("{"), null, { timeout: 600_000 });
    result = JSON.parse(await page.textContent("#out"));
  });
  return result;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

test(`opening a ${kb} KiB note`, { timeout: 900_000 }, async (t) => {
  const vault = join(work, `Long${kb}`);
  mkdirSync(vault, { recursive: true });
  const note = longNote(kb * 1024);
  writeFileSync(join(vault, "Long.md"), note);
  writeFileSync(join(vault, "Short.md"), "# Short\n\nA short note.\n");

  const { page, close } = await openBrowser();
  try {
    await page.addInitScript(instrument);
    await page.goto(bridge.pageUrl);
    await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
    await bridge.control("POST", "/test/dialog", vault);
    await page.getByRole("button", { name: "I already have notes" }).click();
    const tree = page.getByRole("tree", { name: "File tree" });
    await tree.waitFor({ timeout: 60_000 });

    const rows = [];
    for (let round = 0; round < rounds; round++) {
      // Each round's text differs a little, so that the editor never brings back the state it
      // kept of the last opening and every round times a fresh load.
      if (round > 0) writeFileSync(join(vault, "Long.md"), note.replace("# Long note\n", `# Long note ${round}\n`));
      const profile = process.env.BENCH_PROFILE && round === rounds - 1 ? await page.context().newCDPSession(page) : null;
      if (profile) {
        await profile.send("Profiler.enable");
        await profile.send("Profiler.start");
      }
      const open = async () => {
        await page.locator('[data-tree-rel="Long.md"]').click({ timeout: 30_000 });
        await page.waitForFunction(() => window.__opening?.lastMs !== undefined, null, { timeout: 300_000 });
      };
      // BENCH_TRACE=/tmp/x.json records the performance trace of the last opening.
      if (process.env.BENCH_TRACE && round === rounds - 1) await traced(page, process.env.BENCH_TRACE, open);
      else await open();
      if (profile) writeFileSync(process.env.BENCH_PROFILE, JSON.stringify((await profile.send("Profiler.stop")).profile));
      // The work the load leaves behind it (what the note's opening set off in the rest of the
      // window) counts too.
      await page.waitForTimeout(1000);
      const row = await page.evaluate(() => {
        const o = window.__opening;
        const read = performance.getEntriesByType("resource").filter((e) => new URL(e.name).pathname.endsWith("/ipc/note_read")).at(-1);
        const longTasks = window.__longTasks.filter((l) => l.start >= o.clickAt);
        return {
          readAnsweredMs: read ? Math.round(read.responseEnd - o.clickAt) : null,
          firstBlockMs: Math.round(o.firstMs),
          lastBlockMs: Math.round(o.lastMs),
          longestTaskMs: Math.round(Math.max(0, ...longTasks.map((l) => l.duration))),
          // What blocks input once the first screen is there: the tasks that start after it.
          longestTaskAfterFirstBlockMs: Math.round(
            Math.max(0, ...longTasks.filter((l) => l.start > o.clickAt + o.firstMs).map((l) => l.duration)),
          ),
          tasksOver100MsAfterFirstBlock: longTasks.filter((l) => l.start > o.clickAt + o.firstMs && l.duration > 100).length,
        };
      });
      rows.push(row);
      await page.locator('[data-tree-rel="Short.md"]').click({ timeout: 30_000 });
      await page.locator(".ProseMirror p", { hasText: "A short note." }).waitFor({ timeout: 300_000 });
    }
    const floor = await bareSetContent(note);
    const lastBlockMsMedian = median(rows.map((r) => r.lastBlockMs));
    const report = {
      kb,
      bytes: Buffer.byteLength(note),
      rounds,
      firstBlockMsMedian: median(rows.map((r) => r.firstBlockMs)),
      lastBlockMsMedian,
      longestTaskAfterFirstBlockMsMedian: median(rows.map((r) => r.longestTaskAfterFirstBlockMs)),
      longestTaskAfterFirstBlockGoalMs: 100,
      firstScreenGoalMs: 1000,
      floorSetContentMs: floor.floorSetContentMs,
      floorFromTextMs: floor.floorFromTextMs,
      lastBlockToFloor: Number((lastBlockMsMedian / floor.floorSetContentMs).toFixed(2)),
      lastBlockToFloorFromText: Number((lastBlockMsMedian / floor.floorFromTextMs).toFixed(2)),
      lastBlockToFloorGoal: 1.5,
    };
    t.diagnostic(JSON.stringify(report));
    const out = join(root, "build", "bench");
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, "browser-open-note.json"), JSON.stringify({ ...report, rows }, null, 2) + "\n");
  } finally {
    await close();
  }
});
