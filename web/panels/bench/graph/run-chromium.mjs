// Builds the graph's benchmark page and times it in headless Chromium:
// node panels/bench/graph/run-chromium.mjs [notes] [layout frames]
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { withBenchPage } from "../../../scripts/benchPage.mjs";

const [notes = "10000", frames = "300"] = process.argv.slice(2);
await withBenchPage(dirname(fileURLToPath(import.meta.url)), async (page, base) => {
  await page.goto(`${base}?notes=${notes}&frames=${frames}&wait`, { waitUntil: "load" });
  await page.waitForFunction(() => typeof window.startBench === "function", null, { timeout: 60_000 });
  await page.evaluate(() => window.startBench());
  await page.waitForFunction(() => document.getElementById("out")?.textContent === "pan", null, { timeout: 600_000, polling: 250 });
  const box = await page.locator("canvas").boundingBox();
  await page.mouse.move(box.x + 50, box.y + 50);
  await page.mouse.down();
  for (let i = 0; i < 120; i++) await page.mouse.move(box.x + 50 + (i % 60) * 8, box.y + 50 + (i % 40) * 5);
  await page.mouse.up();
  await page.evaluate(() => window.stopPan());
  await page.waitForFunction(() => document.getElementById("out")?.textContent?.startsWith("{"), null, { timeout: 60_000 });
  console.log(await page.textContent("#out"));
}, { width: 1200, height: 800 });
