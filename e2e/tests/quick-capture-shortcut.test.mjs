import assert from "node:assert/strict";
import { test } from "node:test";
import { bridge, useBrowser } from "../lib/harness.mjs";

const browser = useBrowser();

// The bridge grabs no keys, but it parses the shortcut as the window does, so the page hears
// why a bad one is refused.
test("a quick-capture shortcut that cannot be parsed is refused with the parser's text", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await page.goto(bridge.pageUrl);
  const register = (shortcut) =>
    page.evaluate(
      async ({ shortcut, token }) => {
        const response = await fetch("/ipc/quick_capture_register", {
          method: "POST",
          headers: { "x-korvane-token": token, "content-type": "application/json" },
          body: JSON.stringify({ shortcut }),
        });
        return response.json();
      },
      { shortcut, token: bridge.token },
    );
  const bad = await register(" Ctrl++N ");
  assert.equal(bad.ok, false, JSON.stringify(bad));
  assert.equal(bad.error.code, "invalid_name");
  assert.match(bad.error.message, /^Could not register “Ctrl\+\+N” \(already in use or invalid\): /);
  assert.ok(bad.error.message.includes("Found empty token while parsing hotkey: "), bad.error.message);

  const good = await register("Ctrl+Alt+N");
  assert.equal(good.ok, true, JSON.stringify(good));
});
