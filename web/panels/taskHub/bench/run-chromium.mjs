// Builds the task hub benchmark page and times it in headless Chromium:
// node panels/taskHub/bench/run-chromium.mjs [notes] [tasksPerNote]
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const [notes = "10000", perNote = "3"] = process.argv.slice(2);
execFileSync("npx", ["vite", "build", "--config", join(here, "vite.config.ts")], { cwd: join(here, "../../.."), stdio: ["ignore", "ignore", "inherit"] });

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((req, res) => {
  const asked = new URL(req.url, "http://x").pathname;
  const path = asked === "/" ? "/index.html" : asked.replace(/\.\./g, "");
  try {
    const body = readFileSync(join(here, "dist", path));
    res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
}).listen(0, "127.0.0.1");
await new Promise((resolve) => server.once("listening", resolve));

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox", "--disable-gpu"] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (e) => console.error(e));
  await page.goto(`http://127.0.0.1:${server.address().port}/?notes=${notes}&perNote=${perNote}`, { waitUntil: "commit" });
  await page.waitForFunction(() => /^[{e]/.test(document.getElementById("out")?.textContent ?? ""), null, { timeout: 300_000 });
  console.log(await page.textContent("#out"));
} finally {
  await browser.close();
  server.close();
}
