// Builds the benchmark page and times it in headless Chromium: node editor/bench/run-chromium.mjs [kb] [runs] [parseOnly]
import { writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { withBenchPage } from "../../scripts/benchPage.mjs";

const [kb = "1024", runs = "5", extra = ""] = process.argv.slice(2);
await withBenchPage(dirname(fileURLToPath(import.meta.url)), async (page, base) => {
  // BENCH_PROFILE=file.cpuprofile records the page's CPU profile for DevTools.
  const cdp = process.env.BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
  }
  await page.goto(`${base}?kb=${kb}&runs=${runs}&${extra}`, { waitUntil: "commit" });
  await page.waitForFunction(() => document.getElementById("out")?.textContent?.startsWith("{"), null, { timeout: 600_000 });
  console.log(await page.textContent("#out"));
  if (cdp) writeFileSync(process.env.BENCH_PROFILE, JSON.stringify((await cdp.send("Profiler.stop")).profile));
});
