// Two installations keep one vault in step through the stand-in Korvane Cloud: the first turns
// Korvane Cloud on from the Sync page after signing in and syncs; the second signs in to the same
// account through its commands, joins and gets the note.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fillNewVault, unexpectedProblems, useBrowser } from "../lib/harness.mjs";
import { homeEnv, startBridge, startFakeCloud, startKeyring } from "../lib/services.mjs";
import { ipcOf, openSyncPage, syncedItem } from "../lib/syncPage.mjs";

const work = mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "sync-cloud-"));
const email = "ana@example.org";
const password = "Correct horse 42!";
let cloud;
const keyrings = [];
const bridges = [];

async function device(name) {
  const keyring = startKeyring({ ...process.env, ...homeEnv(join(work, name)), KORVANE_CLOUD_URL: cloud.url, KORVANE_TEST_KDF: "1" });
  keyrings.push(keyring);
  const own = await startBridge(keyring.env);
  bridges.push(own);
  return own;
}

/** Signs in through the commands: a new address registers, a known one signs in with its password. */
async function signIn(ipc) {
  const code = await ipc("cloud_request_otp", { email, purpose: "login", lang: "en" });
  assert.match(code, /^\d{6}$/, "the test build answers the mailed code");
  const verified = await ipc("cloud_verify_otp", { email, code, purpose: "login" });
  if (verified.account_state === "new") await ipc("cloud_register", { otpToken: verified.otp_token, password, lang: "en" });
  else await ipc("cloud_login", { email, password });
  const status = await ipc("cloud_status");
  assert.equal(status.signed_in, true);
  assert.ok(status.vault?.id, "signing in provides the account's cloud vault");
  return status;
}

before(async () => {
  mkdirSync(work, { recursive: true });
  cloud = await startFakeCloud([]);
});

after(async () => {
  for (const own of bridges) await own.stop();
  for (const keyring of keyrings) keyring.stop();
  await cloud?.stop();
});

const browser = useBrowser();

test("Korvane Cloud is turned on from the Sync page and a second device gets the note", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  const first = await device("first");
  const a = ipcOf(first);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(first.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 20_000 });
  await fillNewVault(page, "Cloudy");
  await page.locator(".qm-statusbar").waitFor({ timeout: 15_000 });
  await a("note_write_atomic", { rel: "Secret plans.md", contents: "# Secret plans\nmeet at noon\n", baseHash: null });

  // Signed out, the pane sends the user to the Account page.
  let prefs = await openSyncPage(page);
  await prefs.getByRole("button", { name: "Korvane Cloud (recommended)" }).click();
  await prefs.getByTestId("sync-cloud-pane").getByRole("button", { name: "Go to Account" }).waitFor();
  await page.keyboard.press("Escape");
  await prefs.waitFor({ state: "detached" });

  const status = await signIn(a);
  prefs = await openSyncPage(page);
  await prefs.getByRole("button", { name: "Korvane Cloud (recommended)" }).click();
  const pane = prefs.getByTestId("sync-cloud-pane");
  await pane.getByText(email, { exact: true }).waitFor({ timeout: 10_000 });
  await pane.getByRole("button", { name: /^Enable/ }).click();
  await page.getByText("Sync target saved").first().waitFor({ timeout: 15_000 });
  const target = (await a("app_config_load")).config.sync.target;
  assert.deepEqual(target, { kind: "korvaneCloud", accountEmail: email, vaultId: status.vault.id });

  await prefs.getByRole("button", { name: "Sync now" }).click();
  await syncedItem(page).waitFor({ timeout: 30_000 });

  const second = await device("second");
  const b = ipcOf(second);
  await b("vault_create", { parent: join(work, "second-vaults"), name: "Notes" });
  const again = await signIn(b);
  assert.equal(again.vault.id, status.vault.id, "both devices reach the same cloud vault");
  await b("sync_target_set", { target });
  await b("sync_run", { target, join: "merge", allowMassDelete: null });
  assert.match(JSON.stringify(await b("note_read", { rel: "Secret plans.md" })), /meet at noon/);

  assert.deepEqual(unexpectedProblems(problems), []);
});
