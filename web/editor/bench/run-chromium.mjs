// Builds the benchmark page and times it in headless Chromium: node editor/bench/run-chromium.mjs [kb] [runs] [parseOnly]
// BENCH_PROFILE=file.cpuprofile records the page's CPU profile for DevTools.
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { runBenchPage } from "../../scripts/bench-page.mjs";

const [kb = "1024", runs = "5", extra = ""] = process.argv.slice(2);
console.log(await runBenchPage(dirname(fileURLToPath(import.meta.url)), `kb=${kb}&runs=${runs}&${extra}`));
