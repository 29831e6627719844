// Builds the benchmark page and times it in headless Chromium: node panels/bench/run-chromium.mjs [notes] [runs]
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const [notes = "10000", runs = "5"] = process.argv.slice(2);
execFileSync("npx", ["vite", "build", "--config", join(here, "vite.config.ts")], { cwd: join(here, "../.."), stdio: ["ignore", "ignore", "inherit"] });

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
  const page = await browser.newPage();
  page.on("pageerror", (e) => console.error(e));
  // BENCH_PROFILE=file.cpuprofile records the page's CPU profile for DevTools.
  const cdp = process.env.BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
  }
  await page.goto(`http://127.0.0.1:${server.address().port}/?notes=${notes}&runs=${runs}`, { waitUntil: "commit" });
  await page.waitForFunction(() => document.getElementById("out")?.textContent?.startsWith("{"), null, { timeout: 600_000 });
  console.log(await page.textContent("#out"));
  if (cdp) writeFileSync(process.env.BENCH_PROFILE, JSON.stringify((await cdp.send("Profiler.stop")).profile));
} finally {
  await browser.close();
  server.close();
}
