// A vault another installation keeps on a WebDAV server (Apache on 127.0.0.1) is fetched from the
// first-run screen into a new folder: a folder that already holds notes is refused, the preview
// counts what would come, cancelling removes the folder the join made, and the download opens
// the new vault with the other device's notes.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { unexpectedProblems, useBrowser } from "../lib/harness.mjs";
import { homeEnv, startBridge, startDav, startKeyring } from "../lib/services.mjs";
import { ipcOf } from "../lib/syncPage.mjs";

const work = join(process.env.KORVANE_E2E_WORK ?? "/tmp", "join");
const password = "join pass 7";
let keyring;
let dav;
let seed;
let own;
let ipc;
let target;

before(async () => {
  mkdirSync(work, { recursive: true });
  keyring = startKeyring({ ...process.env, ...homeEnv(join(work, "device")) });
  dav = await startDav(join(work, "server"), "alice", password);
  target = { kind: "webdav", url: dav.url, username: "alice" };
  // The other installation: its own home, a vault of three notes in two places, one pass.
  seed = await startBridge({ ...keyring.env, ...homeEnv(join(work, "other")) });
  const other = ipcOf(seed);
  const vault = await other("vault_create", { parent: mkdtempSync(join(work, "other-vaults-")), name: "Notes" });
  mkdirSync(join(vault.root, "Projects"));
  writeFileSync(join(vault.root, "Projects", "Plan.md"), "# Plan\nfrom the other device\n");
  writeFileSync(join(vault.root, "Ideas.md"), "# Ideas\n");
  await other("sync_set_credential", { target, secret: password });
  await other("sync_target_set", { target });
  const report = await other("sync_run", { target, allowMassDelete: null, join: null });
  assert.equal(report.uploaded, 3);
  own = await startBridge(keyring.env);
  ipc = ipcOf(own);
});

after(async () => {
  await own?.stop();
  await seed?.stop();
  await dav?.stop();
  keyring?.stop();
});

const browser = useBrowser();

/** From the landing screen to the folder step of a WebDAV join. */
async function connectWebdav(page) {
  await page.getByRole("button", { name: "Get my notes from…" }).click();
  const card = page.getByRole("region", { name: "Where are your notes stored?" });
  await card.getByRole("button", { name: "WebDAV" }).click();
  await page.getByLabel("WebDAV Server URL").fill(dav.url);
  await page.getByLabel("Username").fill("alice");
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Connect" }).click();
  return page.getByRole("region", { name: "Choose where to save" });
}

test("a synced vault is fetched into a new folder from the first-run screen", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(own.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  const parent = mkdtempSync(join(work, "vaults-"));
  mkdirSync(join(parent, "Korvane"));
  writeFileSync(join(parent, "Korvane", "Mine.md"), "# Mine\n");

  // A folder that already holds notes is refused, and offered to be opened instead.
  let step = await connectWebdav(page);
  await step.locator("input[name=location]").fill(parent);
  await step.getByRole("button", { name: "Continue" }).click();
  await step.getByRole("alert").filter({ hasText: "The chosen folder is not empty. Please choose an empty or new folder." }).waitFor({ timeout: 30_000 });
  await step.getByRole("button", { name: "Open folder anyway" }).waitFor();
  assert.equal(await ipc("vault_current"), null, "nothing was made or opened");

  // The preview counts the other device's notes; cancelling takes the new folder away again.
  await step.locator("input[name=name]").fill("Joined");
  await step.getByRole("button", { name: "Continue" }).click();
  const preview = page.getByRole("region", { name: "Ready to download" });
  await preview.getByText("3 notes, 1 folder will be downloaded").waitFor({ timeout: 30_000 });
  assert.ok(existsSync(join(parent, "Joined")));
  await preview.getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("button", { name: "Get my notes from…" }).waitFor({ timeout: 30_000 });
  assert.ok(!existsSync(join(parent, "Joined")), "the folder the join made is gone");
  assert.equal((await ipc("app_config_load")).config.sync.target, null);

  // Downloading opens the new vault with the other device's notes, synced to the same place.
  step = await connectWebdav(page);
  await step.locator("input[name=location]").fill(parent);
  await step.locator("input[name=name]").fill("Joined");
  await step.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("region", { name: "Ready to download" }).getByRole("button", { name: "Download notes" }).click();
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.waitFor({ timeout: 30_000 });
  await tree.getByText("Ideas").waitFor({ timeout: 30_000 });
  assert.match(readFileSync(join(parent, "Joined", "Projects", "Plan.md"), "utf8"), /from the other device/);
  const config = (await ipc("app_config_load")).config;
  assert.deepEqual(config.sync.target, target);
  assert.equal((await ipc("vault_current")).root, join(parent, "Joined"));
  assert.ok(!JSON.stringify(config).includes(password), "the password is not in the settings");
  assert.deepEqual(unexpectedProblems(problems), []);
});
