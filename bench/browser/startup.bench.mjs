// Browser timing of start-up with a generated vault (10,000 notes unless KORVANE_BENCH_NOTES says
// otherwise), opened through the loopback bridge in Chromium: the vault is chosen once, then the
// page is loaded again and again, as a start of the application with that vault remembered.
// Run: scripts/with-test-env e2e/run bench/browser/startup.bench.mjs
// For each load it records the time from navigation to the first file-tree row, and when the
// vault_open and tree_scan answers arrived. The figures go to the test's diagnostics and to
// build/bench/browser-startup.json.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, openBrowser } from "../../e2e/lib/harness.mjs";

const root = process.env.KORVANE_E2E_ROOT;
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const noteCount = Number(process.env.KORVANE_BENCH_NOTES ?? 10_000);
const rounds = Number(process.env.KORVANE_BENCH_ROUNDS ?? 7);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

test(`start-up with a ${noteCount}-note vault`, { timeout: 900_000 }, async (t) => {
  const vault = join(work, `Startup${noteCount}`);
  execFileSync(join(root, "build", "bench", "korvane_vault_gen"), [vault, String(noteCount)]);

  const { page, close } = await openBrowser();
  try {
    // The moment the first tree row is in the document, seen from the page itself.
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (window.__firstRowAt === undefined && document.querySelector("[data-tree-rel]")) {
          window.__firstRowAt = performance.now();
          observer.disconnect();
        }
      }).observe(document, { subtree: true, childList: true });
    });
    await page.goto(bridge.pageUrl);
    await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
    await bridge.control("POST", "/test/dialog", vault);
    await page.getByRole("button", { name: "I already have notes" }).click();
    await page.locator("[data-tree-rel]").first().waitFor({ timeout: 120_000 });

    const rows = [];
    // The first load warms the page cache and the core; it is not counted.
    for (let round = 0; round < rounds + 1; round++) {
      await page.goto(bridge.pageUrl);
      await page.locator("[data-tree-rel]").first().waitFor({ timeout: 120_000 });
      const row = await page.evaluate(() => {
        const answered = (name) => {
          const entry = performance.getEntriesByType("resource").find((e) => new URL(e.name).pathname.endsWith(`/ipc/${name}`));
          return entry ? Math.round(entry.responseEnd) : null;
        };
        return { firstRowMs: Math.round(window.__firstRowAt), vaultOpenMs: answered("vault_open"), treeScanMs: answered("tree_scan") };
      });
      if (round > 0) rows.push(row);
    }
    const report = {
      notes: noteCount,
      rounds,
      firstRowMsMedian: median(rows.map((r) => r.firstRowMs)),
      firstRowMsMax: Math.max(...rows.map((r) => r.firstRowMs)),
      vaultOpenAnsweredMsMedian: median(rows.map((r) => r.vaultOpenMs)),
      treeScanAnsweredMsMedian: median(rows.map((r) => r.treeScanMs)),
      goalMs: 1000,
    };
    t.diagnostic(JSON.stringify(report));
    const out = join(root, "build", "bench");
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, "browser-startup.json"), JSON.stringify({ ...report, rows }, null, 2) + "\n");
  } finally {
    await close();
  }
});
