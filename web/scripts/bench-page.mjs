// Builds a benchmark page folder with its own Vite config, serves it on loopback and reads the
// JSON the page writes into #out, in headless Chromium. Shared by the benchmark pages' runners.
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { readFileSync, writeFileSync } from "node:fs";
import { extname, join } from "node:path";
import { chromium } from "playwright-core";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

/** The page's JSON result for `query`; BENCH_PROFILE=file.cpuprofile also records its CPU profile. */
export async function runBenchPage(folder, query) {
  execFileSync("npx", ["vite", "build", "--config", join(folder, "vite.config.ts")], { cwd: join(folder, "../.."), stdio: ["ignore", "ignore", "inherit"] });
  const server = createServer((req, res) => {
    const asked = new URL(req.url, "http://x").pathname;
    const path = asked === "/" ? "/index.html" : asked.replace(/\.\./g, "");
    try {
      const body = readFileSync(join(folder, "dist", path));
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
    const cdp = process.env.BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.start");
    }
    await page.goto(`http://127.0.0.1:${server.address().port}/?${query}`, { waitUntil: "commit" });
    await page.waitForFunction(() => document.getElementById("out")?.textContent?.startsWith("{"), null, { timeout: 600_000 });
    const out = await page.textContent("#out");
    if (cdp) writeFileSync(process.env.BENCH_PROFILE, JSON.stringify((await cdp.send("Profiler.stop")).profile));
    return out;
  } finally {
    await browser.close();
    server.close();
  }
}
