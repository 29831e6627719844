import assert from "node:assert/strict";
import { test } from "node:test";
import { bridge, fillNewVault, useBrowser, shot } from "../lib/harness.mjs";

// The theme reaches the native window, and the tree and Home look right in a light and a dark
// theme (screenshots go to KORVANE_E2E_SHOTS when it is set, for a person to look at).

const browser = useBrowser();

const colours = async () =>
  (await bridge.calls()).filter((c) => c.cmd === "plugin:window|set_background_color").map((c) => c.args.color);

test("a change of the system scheme in auto mode repaints the window in the theme shown", { timeout: 90_000 }, async () => {
  const { page } = browser;
  await page.emulateMedia({ colorScheme: "dark" });
  await page.goto(bridge.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await fillNewVault(page, "Look", "look-");
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "onyx");
  assert.ok((await colours()).includes("#0F0F0E"), "the dark theme's colour reached the window");

  await shot(page, "home-dark.png");
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "vellum");
  const deadline = Date.now() + 5_000;
  while (!(await colours()).includes("#EDE9DF") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  assert.equal((await colours()).at(-1), "#EDE9DF");
  await shot(page, "home-light.png");
});
