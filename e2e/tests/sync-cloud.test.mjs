// Two installations keep one vault in step through the stand-in Korvane Cloud: the first turns
// Korvane Cloud on from the Sync page after signing in and syncs; the second fetches the vault from
// its first-run screen, signing in to the same account with a one-time code and its password.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fillNewVault, unexpectedProblems, useBrowser } from "../lib/harness.mjs";
import { startCloudInstallation } from "../lib/cloudAccount.mjs";
import { startFakeCloud } from "../lib/services.mjs";
import { ipcOf, openSyncPage, syncedItem } from "../lib/syncPage.mjs";

const work = mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "sync-cloud-"));
const email = "ana@example.org";
const password = "Correct horse 42!";
let cloud;
const installations = [];

async function device(name) {
  const installation = await startCloudInstallation(join(work, name), cloud.url);
  installations.push(installation);
  return installation.own;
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
  for (const installation of installations) await installation.stop();
  await cloud?.stop();
});

const browser = useBrowser();

test("Korvane Cloud is turned on from the Sync page and a second device gets the note", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  const first = await device("first");
  const a = ipcOf(first);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(first.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await fillNewVault(page, "Cloudy");
  await page.locator(".qm-statusbar").waitFor({ timeout: 30_000 });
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
  await pane.getByText(email, { exact: true }).waitFor({ timeout: 30_000 });
  await pane.getByRole("button", { name: /^Enable/ }).click();
  await page.getByText("Sync target saved").first().waitFor({ timeout: 30_000 });
  const target = (await a("app_config_load")).config.sync.target;
  assert.deepEqual(target, { kind: "korvaneCloud", accountEmail: email, vaultId: status.vault.id });

  await prefs.getByRole("button", { name: "Sync now" }).click();
  await syncedItem(page).waitFor({ timeout: 30_000 });
  await pane.getByRole("progressbar", { name: "Korvane Cloud storage used" }).waitFor({ timeout: 30_000 });

  // The service holds sealed envelopes only: neither the note's words nor its name, in any form.
  const stored = await cloud.query("stored");
  const sealed = [stored.manifest, ...Object.values(stored.blobs)].filter((hex) => hex !== null).map((hex) => Buffer.from(hex, "hex"));
  assert.ok(stored.manifest && Object.keys(stored.blobs).length >= 1, "the sync wrote a manifest and the note");
  for (const bytes of sealed) {
    assert.equal(bytes[0], 0x01, "every object is an envelope of version 1");
    assert.ok(bytes.length >= 41, "with its nonce and tag");
    for (const clear of ["meet at noon", "Secret plans", "Secret%20plans"]) {
      assert.equal(bytes.includes(Buffer.from(clear, "utf8")), false, `the service holds "${clear}" in the clear`);
      assert.equal(bytes.includes(Buffer.from(clear, "utf16le")), false);
    }
  }
  for (const name of Object.keys(stored.blobs)) assert.doesNotMatch(name, /secret|plans/i, "blob names say nothing of the note");

  const second = await device("second");
  const b = ipcOf(second);
  await page.goto(second.pageUrl);
  await page.getByRole("button", { name: "Get my notes from…" }).click({ timeout: 30_000 });
  await page.getByRole("region", { name: "Where are your notes stored?" }).getByRole("button", { name: /^Korvane Cloud/ }).click();
  const form = page.getByTestId("cloud-sign-in");
  await form.getByRole("textbox", { name: "Email" }).fill(email);
  const answer = page.waitForResponse((response) => new URL(response.url()).pathname.endsWith("/ipc/cloud_request_otp"), { timeout: 30_000 });
  await form.getByRole("button", { name: "Send code" }).click();
  const code = (await (await answer).json()).value;
  assert.match(code, /^\d{6}$/, "the test build answers the mailed code");
  await form.getByRole("textbox", { name: "Verification code" }).fill(code);
  await form.getByRole("button", { name: "Verify code" }).click();
  await form.getByLabel("Password").fill(password);
  await form.getByRole("button", { name: "Sign in", exact: true }).click();

  const step = page.getByRole("region", { name: "Choose where to save" });
  const parent = mkdtempSync(join(work, "second-vaults-"));
  await step.locator("input[name=location]").fill(parent);
  await step.locator("input[name=name]").fill("Joined");
  await step.getByRole("button", { name: "Continue" }).click({ timeout: 30_000 });
  const preview = page.getByRole("region", { name: "Ready to download" });
  await preview.getByText(/^\d+ notes?, \d+ folders? will be downloaded$/).waitFor({ timeout: 30_000 });
  await preview.getByRole("button", { name: "Download notes" }).click();
  await page.getByRole("tree", { name: "File tree" }).getByText("Secret plans").waitFor({ timeout: 30_000 });
  assert.match(readFileSync(join(parent, "Joined", "Secret plans.md"), "utf8"), /meet at noon/);
  assert.deepEqual((await b("app_config_load")).config.sync.target, target, "the joined vault syncs with the same cloud vault");

  assert.deepEqual(unexpectedProblems(problems), []);
});
