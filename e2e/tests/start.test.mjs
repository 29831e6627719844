import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { bridge, openBrowser } from "../lib/harness.mjs";

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

test("the start page prints the platform_info answer", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  const response = await page.goto(bridge.pageUrl);
  assert.equal(response.status(), 200);
  const csp = response.headers()["content-security-policy"] ?? "";
  assert.match(csp, /script-src 'self'/, "the page is served with its Content-Security-Policy");

  const text = await page.locator("pre#platform-info").textContent({ timeout: 15_000 });
  const info = JSON.parse(text);
  assert.equal(info.os, "linux");
  for (const flag of ["isMobile", "supportsTray", "supportsGlobalShortcut", "trayActive", "globalShortcutUsable"]) {
    assert.equal(typeof info[flag], "boolean", flag);
  }
  assert.deepEqual(problems, []);
});

test("the page shows and focuses the window once it has drawn", { timeout: 30_000 }, async () => {
  const deadline = Date.now() + 10_000;
  let commands = [];
  while (Date.now() < deadline) {
    commands = (await bridge.calls()).map((call) => call.cmd);
    if (commands.includes("plugin:window|set_focus")) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const show = commands.indexOf("plugin:window|show");
  assert.ok(show >= 0, `no window show in ${JSON.stringify(commands)}`);
  assert.ok(commands.indexOf("plugin:window|set_focus") > show, "focus comes after show");
});
