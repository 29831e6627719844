// Builds the notes dashboard's benchmark page and times it in headless Chromium:
// node panels/bench/run-chromium.mjs [notes] [runs]
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { withBenchPage } from "../../scripts/benchPage.mjs";

const [notes = "10000", runs = "5"] = process.argv.slice(2);
await withBenchPage(dirname(fileURLToPath(import.meta.url)), async (page, base) => {
  await page.goto(`${base}?notes=${notes}&runs=${runs}`, { waitUntil: "commit" });
  await page.waitForFunction(() => document.getElementById("out")?.textContent?.startsWith("{"), null, { timeout: 600_000 });
  console.log(await page.textContent("#out"));
});
