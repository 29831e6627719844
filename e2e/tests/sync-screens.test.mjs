// The Sync page connects a folder on this machine, and two vaults are kept in step through it:
// the second one is moved onto the target and joined to what the first one sent.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, fillNewVault, shot, unexpectedProblems, useBrowser, waitFor } from "../lib/harness.mjs";
import { ipcOf, openSyncPage, syncedItem } from "../lib/syncPage.mjs";

const browser = useBrowser();
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const ipc = ipcOf(bridge);

/** Every file name below `dir`, at any depth. */
function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true }).filter((e) => e.isFile()).map((e) => e.name);
}

test("a local folder is connected on the Sync page and two vaults sync through it", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1280, height: 820 });
  const location = mkdtempSync(join(work, "location-"));
  await createVault(page, "Alpha");
  await page.locator(".qm-statusbar").waitFor({ timeout: 30_000 });
  await ipc("note_write_atomic", { rel: "Plans.md", contents: "# Plans\n", baseHash: null });

  let prefs = await openSyncPage(page);
  await prefs.getByText("Sync is off").waitFor();
  await prefs.getByRole("button", { name: "A folder on this PC" }).click();
  await prefs.getByRole("button", { name: "Save target" }).click();
  await page.getByText("Fill in the target first").waitFor();
  await prefs.getByRole("textbox", { name: "Folder" }).fill(location);
  await prefs.getByRole("button", { name: "Save target" }).click();
  await page.getByText("Sync target saved").first().waitFor();
  await prefs.getByText(location, { exact: true }).waitFor();
  assert.deepEqual((await ipc("app_config_load")).config.sync.target, { kind: "localFolder", path: location });

  await prefs.getByRole("button", { name: "Sync now" }).click();
  await syncedItem(page).waitFor({ timeout: 30_000 });
  await prefs.getByTestId("sync-last").filter({ hasText: /2 up · 0 down · 0 deleted/ }).waitFor();
  assert.ok(filesUnder(location).length > 0, "the notes reached the folder");
  await prefs.getByRole("combobox", { name: "Automatic sync interval" }).selectOption({ label: "Every hour" });
  await waitFor(async () => (await ipc("app_config_load")).config.sync.intervalMinutes === 60, "the interval in config.json");
  await shot(page, "sync-settings");

  // A second vault: sync is set up for the first one, so it asks before moving, then joins.
  await prefs.getByRole("button", { name: "Vault", exact: true }).click();
  await prefs.getByRole("button", { name: "Close vault (return to setup)" }).click();
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await fillNewVault(page, "Beta");
  await page.locator(".qm-statusbar").waitFor({ timeout: 30_000 });
  assert.equal(await page.locator(".qm-statusbar").getByTestId("sync-status").count(), 0, "the other vault's result is not shown");

  prefs = await openSyncPage(page);
  await prefs.getByRole("button", { name: "Sync now" }).click();
  const move = page.getByRole("dialog", { name: "Sync this vault instead?" });
  await move.getByRole("button", { name: "Use this vault" }).click();
  const joinDialog = page.getByRole("dialog", { name: /^Combine this vault with location-/ });
  await joinDialog.getByText(/This vault \("Beta"\) has 1 note and location-\w+ already has 2 notes/).waitFor({ timeout: 30_000 });
  await joinDialog.getByRole("button", { name: "Merge" }).click();
  await syncedItem(page).waitFor({ timeout: 30_000 });
  await waitFor(async () => JSON.stringify(await ipc("tree_scan")).includes("Plans.md"), "the first vault's note in the second");
  await page.getByRole("treeitem", { name: /Plans/ }).first().waitFor({ timeout: 30_000 });
  assert.deepEqual(unexpectedProblems(problems), []);
});
