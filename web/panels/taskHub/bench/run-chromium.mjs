// Builds the task hub benchmark page and times it in headless Chromium:
// node panels/taskHub/bench/run-chromium.mjs [notes] [tasksPerNote]
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { withBenchPage } from "../../../scripts/benchPage.mjs";

const [notes = "10000", perNote = "3"] = process.argv.slice(2);
await withBenchPage(
  dirname(fileURLToPath(import.meta.url)),
  async (page, base) => {
    await page.goto(`${base}?notes=${notes}&perNote=${perNote}`, { waitUntil: "commit" });
    await page.waitForFunction(() => /^[{e]/.test(document.getElementById("out")?.textContent ?? ""), null, { timeout: 300_000 });
    console.log(await page.textContent("#out"));
  },
  { width: 1280, height: 900 },
);
