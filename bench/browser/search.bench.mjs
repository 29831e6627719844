// Browser timing of the sidebar search on a generated vault (10,000 notes unless
// KORVANE_BENCH_NOTES says otherwise), opened through the loopback bridge in Chromium.
// Run: scripts/with-test-env e2e/run bench/browser/search.bench.mjs
// For each answer of the core to a search, it records how long the page takes from the answer's
// arrival to the results in the DOM, to the next frame after it, and until every group is in. The figures
// go to the test's diagnostics and to build/bench/browser-search.json.
// Beside it, the user's figure: from the last change of the field to the frame with the results,
// the pause before the search included, paired round by round with `rg -i -F -c` of the same
// single term on the same vault (run as a whole process, as a user would run it).
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, openBrowser, waitFor } from "../../e2e/lib/harness.mjs";

const root = process.env.KORVANE_E2E_ROOT;
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const noteCount = Number(process.env.KORVANE_BENCH_NOTES ?? 10_000);
const rounds = Number(process.env.KORVANE_BENCH_ROUNDS ?? 5);
const queries = ["meridian", "garden budget", '"the project"', "café", "tag:idea", "notes -winter", "the"];

/** Counts answers of the search command and, for each, the time to the DOM change and the next frame. */
function instrument() {
  const samples = (window.__searchSamples = []);
  let pending = null;
  let typedAt = 0;
  document.addEventListener("input", () => (typedAt = performance.now()), true);
  // Main-thread tasks over 50 ms, by start time, to tell a slow update from a late frame.
  const longTasks = (window.__longTasks = []);
  new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => ({ start: e.startTime, duration: e.duration })))).observe({ entryTypes: ["longtask"] });
  const results = () => document.querySelector(".qm-search-results");
  // The answer's first frame (the groups that fill the panel), then the moment every group is in.
  let filling = null;
  const groupCount = () => document.querySelectorAll(".qm-search-group").length;
  const noteCount = () => Number(/^(\d+)/.exec(document.querySelector(".qm-search-summary")?.textContent ?? "")?.[1] ?? -1);
  new MutationObserver(() => {
    if (filling && groupCount() >= noteCount()) {
      filling.all = performance.now() - filling.at;
      samples.push(filling);
      filling = null;
    }
    if (!pending || !results()) return;
    const sample = pending;
    pending = null;
    sample.dom = performance.now() - sample.at;
    requestAnimationFrame(() => {
      sample.frame = performance.now() - sample.at;
      sample.typed = performance.now() - typedAt;
      sample.groups = noteCount();
      if (groupCount() >= sample.groups) {
        sample.all = sample.dom;
        samples.push(sample);
      } else filling = sample;
    });
  }).observe(document, { subtree: true, childList: true, characterData: true });
  const fetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    const response = await fetch(input, init);
    if (!new URL(url, location.href).pathname.endsWith("/ipc/search_vault_cmd")) return response;
    const body = await response.text();
    pending = { at: performance.now(), bytes: body.length };
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

test(`search results on a ${noteCount}-note vault`, { timeout: 900_000 }, async (t) => {
  const vault = join(work, `Bench${noteCount}`);
  execFileSync(join(root, "build", "bench", "korvane_vault_gen"), [vault, String(noteCount)]);

  const { page, close } = await openBrowser();
  try {
    await page.addInitScript(instrument);
    await page.goto(bridge.pageUrl);
    await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
    await bridge.control("POST", "/test/dialog", vault);
    await page.getByRole("button", { name: "I already have notes" }).click();
    await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 120_000 });

    await page.keyboard.press("Control+f");
    const field = page.getByRole("textbox", { name: "Search your notes" });
    await field.waitFor({ timeout: 10_000 });
    const taken = () => page.evaluate(() => window.__searchSamples.length);
    // The page's frame interval while idle: the yardstick of "within one frame".
    const idleFrameMs = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const times = [];
          const tick = (now) => (times.push(now), times.length < 31 ? requestAnimationFrame(tick) : resolve(times.slice(1).map((t, i) => t - times[i])));
          requestAnimationFrame(tick);
        }),
    );
    const rows = [];
    for (let round = 0; round < rounds + 1; round++) {
      for (const query of queries) {
        const before = await taken();
        await field.fill(query);
        await waitFor(async () => (await taken()) > before, `the answer to ${query}`, 120_000);
        // The first round warms the index and the page; it is not counted.
        if (round === 0) continue;
        const row = { query, ...(await page.evaluate(() => window.__searchSamples.at(-1))) };
        if (/^\p{L}+$/u.test(query)) {
          const started = performance.now();
          spawnSync("rg", ["-i", "-F", "-c", query, vault], { stdio: "ignore" });
          row.rg = performance.now() - started;
        }
        rows.push(row);
      }
    }

    const report = queries.map((query) => {
      const mine = rows.filter((r) => r.query === query);
      return {
        query,
        groups: mine[0].groups,
        answerBytes: mine[0].bytes,
        domMsMedian: +median(mine.map((r) => r.dom)).toFixed(2),
        frameMsMedian: +median(mine.map((r) => r.frame)).toFixed(2),
        frameMsMax: +Math.max(...mine.map((r) => r.frame)).toFixed(2),
        allGroupsMsMedian: +median(mine.map((r) => r.all)).toFixed(2),
        typedToFrameMsMedian: +median(mine.map((r) => r.typed)).toFixed(2),
        ...(mine[0].rg === undefined
          ? {}
          : { rgMsMedian: +median(mine.map((r) => r.rg)).toFixed(2), vsRgMedian: +median(mine.map((r) => r.typed / r.rg)).toFixed(2) }),
      };
    });
    const frame = +median(idleFrameMs).toFixed(2);
    const longTasks = await page.evaluate(() => window.__longTasks.length);
    t.diagnostic(`idle frame interval ${frame} ms; long tasks during the run: ${longTasks}`);
    for (const row of report) t.diagnostic(JSON.stringify(row));
    const out = join(root, "build", "bench");
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, "browser-search.json"), JSON.stringify({ notes: noteCount, rounds, idleFrameMs: frame, longTasks, report }, null, 2) + "\n");
  } finally {
    await close();
  }
});
