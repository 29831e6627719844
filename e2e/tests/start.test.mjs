import assert from "node:assert/strict";
import { test } from "node:test";
import { bridge, fillNewVault, notBuiltCommands, useBrowser } from "../lib/harness.mjs";

const browser = useBrowser();

test("the page starts, asks for the platform and shows the first-run screen", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  const response = await page.goto(bridge.pageUrl);
  assert.equal(response.status(), 200);
  assert.match(response.headers()["content-security-policy"] ?? "", /script-src 'self'/);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  const commands = (await bridge.calls()).map((call) => call.cmd);
  assert.ok(commands.includes("platform_info"), `no platform_info in ${JSON.stringify(commands)}`);
  assert.ok(commands.includes("app_config_load"));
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

test("creating a vault from the first-run screen opens it and shows Welcome.md in the tree", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fillNewVault(page, "E2E Notes");
  await page.locator("#qm-vault-name").getByText("E2E Notes").waitFor({ timeout: 30_000 });
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  const saved = (await bridge.calls()).filter((call) => call.cmd === "app_config_save").at(-1);
  assert.ok(saved, "the chosen vault is remembered");
  assert.match(JSON.stringify(saved.args), /E2E Notes/);
});

// The list of commands not built yet only hides their own refusals; it must shrink as each lands.
test("every command listed as not built is still refused as not available", { timeout: 30_000 }, async () => {
  const offered = [];
  for (const cmd of notBuiltCommands) {
    const response = await fetch(`${bridge.origin}/ipc/${encodeURIComponent(cmd)}`, {
      method: "POST",
      headers: { "x-korvane-token": bridge.token, "content-type": "application/json" },
      body: "{}",
    });
    const text = await response.text();
    if (!text.includes(`Command ${cmd} is not available in this build`)) offered.push(cmd);
  }
  assert.deepEqual(offered, [], "these commands are built now: drop them from notBuiltCommands in e2e/lib");
});
