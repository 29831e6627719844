import assert from "node:assert/strict";
import { test } from "node:test";
import { bridge, fillNewVault, useBrowser, unexpectedProblems, waitFor } from "../lib/harness.mjs";

// The open-vault shell against the real core: tabs opened and closed from the tab bar, and the
// quit flow answering the core's quit request. `app_exit` is answered in the page's network
// layer, so the bridge stays up for the other browser tests.

const browser = useBrowser();

async function openSomeVault(page) {
  await page.goto(bridge.pageUrl);
  const welcome = page.getByRole("heading", { name: "Where should your notes live?" });
  const vaultName = page.locator("#qm-vault-name");
  await Promise.race([welcome.waitFor({ timeout: 30_000 }), vaultName.waitFor({ timeout: 30_000 })]);
  if (await welcome.isVisible()) {
    await fillNewVault(page, "Tabs");
  }
  await vaultName.waitFor({ timeout: 30_000 });
}

const tabRels = (page) => page.getByRole("tablist").getByRole("tab").evaluateAll((tabs) => tabs.map((t) => t.dataset.rel));
const activeRel = (page) => page.locator("[role=tab][aria-selected=true]").getAttribute("data-rel");

test("tabs open from the title bar and close in order", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await openSomeVault(page);
  // Start from no open tabs, whatever an earlier run left.
  for (let open = (await tabRels(page)).length; open > 0; open--) {
    await page.locator("[role=tab][aria-selected=true] .qm-tab__close").click();
    await waitFor(async () => (await tabRels(page)).length === open - 1, `${open - 1} tabs left`);
  }
  const newNote = page.getByRole("button", { name: /^New note \(/ });
  for (let i = 1; i <= 3; i++) {
    await newNote.click();
    await waitFor(async () => (await tabRels(page)).length === i, `${i} tabs`);
  }
  const [first, second, third] = await tabRels(page);
  assert.equal(await activeRel(page), third);

  await page.locator(`[role=tab][data-rel="${second}"]`).click();
  await waitFor(async () => (await activeRel(page)) === second, "the second tab to open");
  await page.locator(`[role=tab][data-rel="${second}"] .qm-tab__close`).click();
  await waitFor(async () => (await tabRels(page)).length === 2, "the middle tab to close");
  assert.deepEqual(await tabRels(page), [first, third]);
  assert.equal(await activeRel(page), third, "the tab moving into its place opens");
  assert.equal(await page.locator("#qm-active-note").getAttribute("data-rel"), third);

  await page.keyboard.press("Control+w");
  await waitFor(async () => (await tabRels(page)).length === 1, "Ctrl+W to close the active tab");
  assert.equal(await activeRel(page), first);

  await page.locator(`[role=tab][data-rel="${first}"] .qm-tab__close`).click();
  await waitFor(async () => (await page.locator(".qm-tabbar").count()) === 0, "the tab bar to go with the last tab");
  assert.equal(await page.locator("#qm-active-note").count(), 0);

  // The layout is saved a moment after the last tab closes; wait for that save, not the first one.
  const lastOpenTabs = async () => {
    const saved = (await bridge.calls()).filter((c) => c.cmd === "app_config_save").at(-1);
    return saved ? JSON.parse(JSON.stringify(saved.args)).config.ui.openTabs : undefined;
  };
  await waitFor(async () => (await lastOpenTabs())?.length === 0, "the closed tabs to be saved");
  assert.deepEqual(await lastOpenTabs(), []);
  // The index commands are not in the bridge yet; their refusals are not the shell's problem.
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("a quit request from the core is taken over, then the application exits", { timeout: 60_000 }, async () => {
  const { page } = browser;
  let exits = 0;
  await page.route(/\/ipc\/app_exit(\?|$)/, (route) => {
    exits += 1;
    return route.fulfill({ status: 200, contentType: "application/json", body: "null" });
  });
  const before = (await bridge.calls()).length;
  await bridge.emit("app:request-quit");
  await waitFor(async () => exits === 1, "app_exit");
  const commands = (await bridge.calls()).slice(before).map((c) => c.cmd);
  assert.ok(commands.includes("app_quit_cancel"), `no app_quit_cancel in ${JSON.stringify(commands)}`);
  assert.equal(exits, 1);
});
