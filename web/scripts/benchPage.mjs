// The shared part of the browser benchmarks: builds a benchmark page with Vite, serves its dist
// folder on a loopback port and opens it in headless Chromium.
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

/**
 * Builds the page of `folder` (its vite.config.ts, run from the web folder), serves it and runs
 * `body(page, baseUrl)` with a fresh Chromium page; closes everything whatever happens.
 */
export async function withBenchPage(folder, body, viewport = null) {
  execFileSync("npx", ["vite", "build", "--config", join(folder, "vite.config.ts")], { cwd: web, stdio: ["ignore", "ignore", "inherit"] });
  const server = createServer((req, res) => {
    const asked = new URL(req.url, "http://x").pathname;
    const path = asked === "/" ? "/index.html" : asked.replace(/\.\./g, "");
    try {
      const file = readFileSync(join(folder, "dist", path));
      res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" }).end(file);
    } catch {
      res.writeHead(404).end();
    }
  }).listen(0, "127.0.0.1");
  await new Promise((resolve) => server.once("listening", resolve));
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox", "--disable-gpu"] });
  try {
    const page = await browser.newPage(viewport ? { viewport } : {});
    page.on("pageerror", (e) => console.error(e));
    await body(page, `http://127.0.0.1:${server.address().port}/`);
  } finally {
    await browser.close();
    server.close();
  }
}
