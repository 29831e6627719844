// A newer version published on the cloud service (the stand-in) is announced under the title bar;
// Download opens the download page and Dismiss hides the notice. The "Check for updates" setting
// is offered and written to config.json.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fillNewVault, shot, unexpectedProblems, useBrowser, waitFor } from "../lib/harness.mjs";
import { homeEnv, startBridge, startFakeCloud } from "../lib/services.mjs";
import { ipcOf } from "../lib/syncPage.mjs";

const work = mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "update-"));
const browser = useBrowser();
let cloud;
let own;

before(async () => {
  const latest = join(work, "latest.json");
  writeFileSync(
    latest,
    JSON.stringify({ version: "0.25.0", display: "0.25", date: "2026-11-02", limits: { max_blob_bytes: 1, max_manifest_bytes: 2 }, downloads: { linux: {} } }),
  );
  cloud = await startFakeCloud([`--latest=${latest}`]);
  own = await startBridge({ ...process.env, ...homeEnv(join(work, "home")), KORVANE_CLOUD_URL: cloud.url });
});

after(async () => {
  await own?.stop();
  await cloud?.stop();
});

async function calls() {
  const response = await fetch(`${own.origin}/test/calls`, { headers: { "x-korvane-token": own.token } });
  return response.json();
}

test("a newer version is announced, opens the download page and can be dismissed", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await page.goto(own.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await fillNewVault(page, "Notes");
  const notice = page.getByRole("status").filter({ hasText: "New version V 0.025.021126 (2026-11-02) is available" });
  await notice.waitFor({ timeout: 30_000 });
  await shot(page, "update-notice");

  await notice.getByRole("button", { name: "Download" }).click();
  await waitFor(
    async () => (await calls()).some((c) => c.cmd === "plugin:opener|open_url" && c.args.url === "https://korvane.app/unduh.html"),
    "the download page to be opened",
  );

  // The setting is offered again, and turning it off keeps the notice already shown.
  await page.keyboard.press("Control+,");
  const prefs = page.locator(".qm-prefs");
  await prefs.waitFor({ timeout: 30_000 });
  await prefs.getByRole("button", { name: "General", exact: true }).click();
  const setting = prefs.getByRole("switch", { name: "Check for updates" });
  assert.equal(await setting.getAttribute("aria-checked"), "true");
  await setting.click();
  const ipc = ipcOf(own);
  await waitFor(async () => (await ipc("app_config_load")).config.behavior.checkUpdates === false, "config.json to turn the check off");
  assert.equal(await notice.count(), 1);

  await notice.getByRole("button", { name: "Dismiss" }).click();
  await notice.waitFor({ state: "detached" });
  assert.deepEqual(unexpectedProblems(problems), []);
});
