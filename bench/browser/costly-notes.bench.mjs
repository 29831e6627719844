// Browser timing of opening the costly notes of notes.mjs (nesting, brackets and emphasis by the
// hundred thousand, paragraphs of links or escapes by the ten thousand, huge lines, tables and
// blocks), each arriving in the vault just before it is clicked in the file tree; then of starting
// the application again with all of them among the restored tabs.
// Run: scripts/with-test-env e2e/run bench/browser/costly-notes.bench.mjs (BENCH_ONLY=Lists,Quotes
// times only those; BENCH_STARTS=<n> starts the application again n times, one after the other).
// For each note it records the time from the click to its source or its first block on screen,
// and the page's long tasks (its own long-task observer: every task of 50 ms or more of the page)
// from the click to a second after the note shows: the longest and those over 100 ms. The short
// note opened before each costly one is timed the same way, for what any opening costs (leaving
// the costly note before it included). For the start: the time from the reload to the active note
// on screen, and the long tasks until then and two seconds after. The figures go to the test's
// diagnostics and build/bench/browser-costly-notes.json.
// BENCH_PROFILE=<directory> writes there the page's CPU profile of each opening (short-<name>,
// <name>) and of the start (start.cpuprofile), which DevTools opens; BENCH_TRACE=<directory>
// writes Chromium's trace of the same (<name>.trace.json).
// Measured on the shared 8-core machine at a load average of 12 to 28, two runs: 21 notes of
// 0.2-1 MB shown in 66-301 ms (the alias bomb in the editor, the rest as their source), the
// longest task after a click 51-197 ms, 5 and 10 notes with a task over 100 ms; the short note's
// longest task 68-77 ms (median of 21), 199-262 ms at most; started again with the 21 among the
// restored tabs, the active one shown 1.5-2.1 s after the reload, the longest task 140-297 ms.
// Then, side by side with the build before editors shared their schema and node views and left the
// selection unread while unfocused (7 interleaved pairs, load average 5.6 to 19.9): the start's
// longest task 107 ms against 143 (medians; 50-132 against 115-169), the short note's longest
// task at most 64 ms against 92 (medians of the runs), notes with a task over 100 ms 0 in 6 runs
// and 4 in one whose load rose from 5.6 to 17 (2 in 7 runs before).
// Then, with the workbench's first render built in slices and the main pane's editor made on the
// task after it, side by side with the build before (6 interleaved runs of 3 starts each, load
// average 7.5 to 24): the start's longest task 57 ms against 79 (medians of 18 starts), 89 ms at
// most against 142, over 100 ms in no start against 4 (in 3 of the 6 runs before). What is left
// are three tasks of 40-65 ms: the editor's making with the note's first piece, the scripts'
// evaluation, and the first style and layout of the workbench.
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { openBrowser } from "../../e2e/lib/harness.mjs";
import { openVault } from "./openVault.mjs";
import { traced } from "./trace.mjs";
import { costlyNotes } from "./notes.mjs";

const root = process.env.KORVANE_E2E_ROOT;
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const only = process.env.BENCH_ONLY?.split(",");
const profileDir = process.env.BENCH_PROFILE;
const traceDir = process.env.BENCH_TRACE;
const starts = Math.max(1, Number(process.env.BENCH_STARTS ?? 1));

/** Starts the page's CPU profile and trace, those asked for; answers what writes them out as `name`. */
async function profiling(page, name) {
  const stops = [];
  if (profileDir) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 250 });
    await cdp.send("Profiler.start");
    stops.push(async () => {
      mkdirSync(profileDir, { recursive: true });
      writeFileSync(join(profileDir, `${name}.cpuprofile`), JSON.stringify((await cdp.send("Profiler.stop")).profile));
      await cdp.detach();
    });
  }
  if (traceDir) {
    mkdirSync(traceDir, { recursive: true });
    let stop;
    const stopped = new Promise((resolve) => (stop = resolve));
    let begun;
    const started = new Promise((resolve) => (begun = resolve));
    const tracing = traced(page, join(traceDir, `${name}.trace.json`), () => (begun(), stopped));
    await started;
    stops.push(async () => {
      stop();
      await tracing;
    });
  }
  return async () => {
    for (const s of stops) await s();
  };
}

/** Records the page's long tasks, and times each opening from the click on a tree row of `window.__watch`. */
function instrument() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ startMs: e.startTime, ms: e.duration });
  }).observe({ type: "longtask", buffered: true });
  document.addEventListener(
    "click",
    (event) => {
      const row = event.target instanceof Element ? event.target.closest("[data-tree-rel]") : null;
      if (row && row.getAttribute("data-tree-rel") === window.__watch) window.__opening = { rel: window.__watch, clickAt: performance.now() };
    },
    true,
  );
  // Shown once its source, or the first block of its text, is on screen.
  const shown = (rel) => {
    const host = document.querySelector("#qm-active-note");
    if (!host || host.getAttribute("data-rel") !== rel) return null;
    if (host.querySelector(".qm-raw-block, textarea.qm-raw-editor")) return "source";
    const first = host.querySelector(".ProseMirror")?.firstElementChild;
    return first && first.textContent.trim() !== "" ? "editor" : null;
  };
  new MutationObserver(() => {
    const o = window.__opening;
    if (!o || o.ms !== undefined) return;
    const as = shown(o.rel);
    if (as) Object.assign(o, { ms: performance.now() - o.clickAt, as });
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

/** The longest of the page's long tasks ending after `fromMs`, and those over 100 ms. */
function longTasksAfter(fromMs) {
  const tasks = window.__longTasks.filter((t) => t.startMs + t.ms >= fromMs);
  return { longestTaskMs: Math.round(Math.max(0, ...tasks.map((t) => t.ms))), tasksOver100Ms: tasks.filter((t) => t.ms > 100).length };
}

test("opening costly notes, and starting with them among the restored tabs", { timeout: 1_800_000 }, async (t) => {
  const vault = join(work, "CostlyNotes");
  mkdirSync(vault, { recursive: true });
  writeFileSync(join(vault, "Short.md"), "# Short\n\nA short note.\n");
  const notes = Object.entries(costlyNotes()).filter(([name]) => !only || only.includes(name));
  const report = { loadAverage: loadavg()[0], notes: [], start: null };
  const { page, close } = await openBrowser();
  try {
    await openVault(page, vault, instrument);

    // The short note opened before each costly one: what any opening costs, for comparison.
    const shortTasks = [];
    for (const [name, text] of notes) {
      await page.evaluate(() => Object.assign(window, { __watch: "Short.md", __opening: null }));
      const shortProfiled = await profiling(page, `short-${name}`);
      await page.locator('[data-tree-rel="Short.md"]').click({ timeout: 30_000 });
      await page.locator(".ProseMirror p", { hasText: "A short note." }).waitFor({ timeout: 120_000 });
      await page.waitForTimeout(1000);
      await shortProfiled();
      const shortAt = await page.evaluate(() => window.__opening?.clickAt);
      if (shortAt !== undefined) shortTasks.push((await page.evaluate(longTasksAfter, shortAt)).longestTaskMs);
      const rel = `Costly ${name}.md`;
      writeFileSync(join(vault, rel), text);
      await page.locator(`[data-tree-rel="${rel}"]`).waitFor({ timeout: 60_000 });
      // The tree's own work for the new row is no part of the opening.
      await page.waitForTimeout(500);
      await page.evaluate((r) => Object.assign(window, { __watch: r, __opening: null }), rel);
      const profiled = await profiling(page, name);
      await page.locator(`[data-tree-rel="${rel}"]`).click({ timeout: 30_000 });
      try {
        await page.waitForFunction(() => window.__opening?.ms !== undefined, null, { timeout: 60_000 });
      } catch {
        // A page that never shows the note answers nothing more: the notes after it are not timed.
        t.diagnostic(`${name}: not shown within a minute`);
        report.notes.push({ name, chars: text.length, shown: false });
        break;
      }
      await page.waitForTimeout(1000);
      await profiled();
      const o = await page.evaluate(() => window.__opening);
      const row = { name, chars: text.length, as: o.as, shownMs: Math.round(o.ms), ...(await page.evaluate(longTasksAfter, o.clickAt)) };
      report.notes.push(row);
      t.diagnostic(`${name} (${row.chars} chars): ${row.as} in ${row.shownMs} ms, longest task from the click ${row.longestTaskMs} ms, ${row.tasksOver100Ms} over 100 ms`);
    }

    const sorted = [...shortTasks].sort((a, b) => a - b);
    report.shortNote = { openings: sorted.length, longestTaskMedianMs: sorted[Math.floor(sorted.length / 2)] ?? 0, longestTaskMaxMs: sorted.at(-1) ?? 0 };
    t.diagnostic(`the short note (${sorted.length} openings): longest task ${report.shortNote.longestTaskMedianMs} ms (median), ${report.shortNote.longestTaskMaxMs} ms at most`);

    // The open tabs reach the configuration a moment after they change.
    await page.waitForTimeout(3000);
    report.starts = [];
    for (let i = 0; i < starts; i++) {
      const startProfiled = await profiling(page, i === 0 ? "start" : `start-${i + 1}`);
      const reloadAt = Date.now();
      await page.reload();
      await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 120_000 });
      await page.locator("#qm-active-note .qm-raw-block, #qm-active-note .ProseMirror > *").first().waitFor({ timeout: 120_000 });
      const shownMs = Date.now() - reloadAt;
      await page.waitForTimeout(2000);
      await startProfiled();
      const active = await page.locator("#qm-active-note").getAttribute("data-rel");
      const start = { active, shownMs, ...(await page.evaluate(longTasksAfter, 0)) };
      report.starts.push(start);
      t.diagnostic(`start with ${notes.length} costly tabs: ${active} shown ${shownMs} ms after the reload, longest task ${start.longestTaskMs} ms, ${start.tasksOver100Ms} over 100 ms`);
    }
    report.start = report.starts[0];
    report.loadAverageAfter = loadavg()[0];
    t.diagnostic(`load average ${report.loadAverage.toFixed(1)} before, ${report.loadAverageAfter.toFixed(1)} after`);
    const out = join(root, "build", "bench");
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, "browser-costly-notes.json"), JSON.stringify(report, null, 2) + "\n");
  } finally {
    await close();
  }
});
