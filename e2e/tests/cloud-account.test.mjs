// The Account page against the stand-in Korvane Cloud: a new account is registered through a
// one-time code and shows its recovery key once, signs out, signs in again with a new code and
// its password, and lists the account's device sessions.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { shot, unexpectedProblems, useBrowser } from "../lib/harness.mjs";
import { openAccountPage, sendCode, startCloudDevice } from "../lib/cloudAccount.mjs";
import { keyringEntries, until } from "../lib/services.mjs";

const work = join(process.env.KORVANE_E2E_WORK ?? "/tmp", "cloud-account");
const email = "ana@example.org";
const password = "Correct horse 42!";
const sessions = [
  { id: "s-here", device_name: "Ana's laptop", platform: "linux", app_version: "1.0.0", last_seen_at: 1_765_000_000, created_at: 1_764_000_000, is_current: true },
  { id: "s-phone", device_name: "Ana's phone", platform: "android", app_version: "1.0.0", last_seen_at: 1_764_500_000, created_at: 1_764_000_000, is_current: false },
];
let device;
let own;

before(async () => {
  mkdirSync(work, { recursive: true });
  const sessionsFile = join(work, "sessions.json");
  writeFileSync(sessionsFile, JSON.stringify(sessions));
  device = await startCloudDevice(work, [`--sessions=${sessionsFile}`]);
  own = device.own;
});

after(() => device?.stop());

const browser = useBrowser();

/** The cloud entries in this device's keyring. */
const cloudEntries = () => keyringEntries(device.keyring.env).filter((name) => name.startsWith("cloud:"));
const signInEntries = () => cloudEntries().filter((name) => name === "cloud:refresh" || name === "cloud:user_sk" || name.startsWith("cloud:vault:"));
const account = () => device.cloud.query(`account ${email}`);
/** Waits until the device's sign-in entries are `expected`: the page may show the account before the last key is stored. */
const signInEntriesBecome = (expected) => until(() => JSON.stringify(signInEntries()) === JSON.stringify(expected), `the keyring to hold ${expected.join(", ")}`);

let recoveryKey;

test("register, keep the recovery key, sign out and sign in again with a one-time code", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  const prefs = await openAccountPage(page, own, "Cloudy");
  const form = prefs.getByTestId("cloud-sign-in");

  // Registration: a new address goes from its code to the key set-up.
  await prefs.getByRole("textbox", { name: "Email" }).fill(email);
  let code = await sendCode(page, prefs);
  await prefs.getByRole("textbox", { name: "Verification code" }).fill(code);
  await prefs.getByRole("button", { name: "Verify code" }).click();
  await form.getByRole("heading", { name: "Set up encryption" }).waitFor({ timeout: 30_000 });
  await prefs.getByLabel("Create password").fill(password);
  await prefs.getByLabel("Confirm password").fill(password);
  await prefs.getByTestId("password-strength").filter({ hasText: "Password strength: Strong" }).waitFor();
  await prefs.getByRole("checkbox", { name: /I agree to the Terms of Service/ }).check();
  await prefs.getByRole("checkbox", { name: /I agree to the Privacy Policy/ }).check();
  await prefs.getByRole("button", { name: "Continue" }).click();

  const key = prefs.getByTestId("recovery-key");
  await key.waitFor({ timeout: 30_000 });
  const keyText = (await key.textContent()).trim();
  recoveryKey = keyText;
  assert.equal(keyText.length, 69, `a recovery key of 69 characters, not ${JSON.stringify(keyText)}`);
  await shot(page, "account-recovery-key");
  const done = prefs.getByRole("button", { name: "Done" });
  assert.equal(await done.isDisabled(), true, "the key cannot be dismissed before it is saved");
  await prefs.getByRole("checkbox", { name: "I have saved my Recovery Key" }).check();
  await done.click();

  const view = prefs.getByTestId("account-view");
  await view.getByTestId("account-email").filter({ hasText: email }).waitFor({ timeout: 30_000 });
  const rows = prefs.getByTestId("account-sessions").locator("li");
  await rows.first().waitFor();
  // The day shown follows the browser's time zone, so only its form is checked.
  const texts = await rows.allTextContents();
  assert.match(texts[0], /^Ana's laptop \(linux\)This deviceLast active: \d{1,2}\/\d{1,2}\/2025$/);
  assert.match(texts[1], /^Ana's phone \(android\)Last active: \d{1,2}\/\d{1,2}\/2025Revoke$/);
  assert.equal(await rows.first().getByRole("button", { name: "Revoke" }).count(), 0, "this device cannot revoke itself");
  await shot(page, "account-view");

  // Signed in: the keyring holds the sign-in, the user's key and the vault's key; the service one session.
  const { vault_id: vaultId } = await account();
  assert.ok(vaultId, "the account got its cloud vault");
  await signInEntriesBecome(["cloud:refresh", "cloud:user_sk", `cloud:vault:${vaultId}:1`]);
  assert.equal((await account()).sessions, 1);

  // Sign out, then back in: the account is active now, so the code leads to the password.
  await prefs.getByRole("button", { name: "Sign out", exact: true }).click();
  await form.getByRole("heading", { name: "Sign in to Korvane Cloud" }).waitFor({ timeout: 30_000 });
  assert.deepEqual(signInEntries(), [], "signing out clears the device's cloud secrets");
  assert.equal((await account()).sessions, 0, "and ends its session at the service");
  await prefs.getByRole("textbox", { name: "Email" }).fill(email);
  code = await sendCode(page, prefs);
  await prefs.getByRole("textbox", { name: "Verification code" }).fill("000000");
  await prefs.getByRole("button", { name: "Verify code" }).click();
  await page.getByText("The code is not valid").first().waitFor({ timeout: 30_000 });
  await prefs.getByRole("textbox", { name: "Verification code" }).fill(code);
  await prefs.getByRole("button", { name: "Verify code" }).click();
  await prefs.getByLabel("Password", { exact: true }).fill(password);
  await prefs.getByRole("button", { name: "Sign in", exact: true }).click();
  await view.getByTestId("account-email").filter({ hasText: email }).waitFor({ timeout: 30_000 });
  await rows.nth(1).waitFor();
  assert.equal(await rows.count(), 2);
  await signInEntriesBecome(["cloud:refresh", "cloud:user_sk", `cloud:vault:${vaultId}:1`]);
  assert.equal((await account()).sessions, 1);

  assert.deepEqual(unexpectedProblems(problems), []);
});

/** From the sign-in form to the reset step of a forgotten password; answers the form. */
async function toReset(page, prefs) {
  const form = prefs.getByTestId("cloud-sign-in");
  await prefs.getByRole("textbox", { name: "Email" }).fill(email);
  const code = await sendCode(page, prefs);
  await prefs.getByRole("textbox", { name: "Verification code" }).fill(code);
  await prefs.getByRole("button", { name: "Verify code" }).click();
  await prefs.getByLabel("Password", { exact: true }).waitFor({ timeout: 30_000 });
  const resetCode = await sendCode(page, prefs, "Forgot password?");
  await prefs.getByRole("textbox", { name: "Verification code" }).fill(resetCode);
  await prefs.getByRole("button", { name: "Verify code" }).click();
  await form.getByRole("heading", { name: "Reset password" }).waitFor({ timeout: 30_000 });
  return form;
}

async function signInWith(page, prefs, secret) {
  await prefs.getByRole("textbox", { name: "Email" }).fill(email);
  const code = await sendCode(page, prefs);
  await prefs.getByRole("textbox", { name: "Verification code" }).fill(code);
  await prefs.getByRole("button", { name: "Verify code" }).click();
  await prefs.getByLabel("Password", { exact: true }).fill(secret);
  await prefs.getByRole("button", { name: "Sign in", exact: true }).click();
}

test("a forgotten password is reset keeping the keys with the recovery key, or with fresh keys without it", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  assert.ok(recoveryKey, "the registration test ran first");
  const prefs = page.locator(".qm-prefs");
  const view = prefs.getByTestId("account-view");
  await prefs.getByRole("button", { name: "Sign out", exact: true }).click();
  await prefs.getByTestId("cloud-sign-in").waitFor({ timeout: 30_000 });
  const before = await account();

  // Keep: the recovery key opens the old secret key, so no new recovery key comes back.
  await toReset(page, prefs);
  const lossWarning = prefs.getByTestId("reset-loses-access");
  await lossWarning.waitFor();
  const kept = "Kept keys pass 7#";
  await prefs.getByLabel("Create password").fill(kept);
  await prefs.getByLabel("Confirm password").fill(kept);
  await prefs.getByLabel("Recovery Key (optional)").fill(recoveryKey);
  assert.equal(await lossWarning.count(), 0, "with the recovery key nothing is lost");
  await prefs.getByRole("button", { name: "Reset password" }).click();
  await prefs.getByRole("heading", { name: "Sign in to Korvane Cloud" }).waitFor({ timeout: 30_000 });
  assert.equal(await prefs.getByTestId("recovery-key-panel").count(), 0, "keeping the keys makes no new recovery key");
  let now = await account();
  assert.equal(now.public_key, before.public_key, "the account keeps its key pair");
  assert.notEqual(now.wrapped_sk_pw, before.wrapped_sk_pw, "its secret key is wrapped for the new password");
  assert.deepEqual(signInEntries(), [], "a reset signs nothing in");
  await signInWith(page, prefs, kept);
  await view.getByTestId("account-email").filter({ hasText: email }).waitFor({ timeout: 30_000 });
  await signInEntriesBecome(["cloud:refresh", "cloud:user_sk", `cloud:vault:${before.vault_id}:1`]);

  // Fresh: without the recovery key the account gets new keys and a new recovery key.
  await prefs.getByRole("button", { name: "Sign out", exact: true }).click();
  await prefs.getByTestId("cloud-sign-in").waitFor({ timeout: 30_000 });
  await toReset(page, prefs);
  const fresh = "Fresh keys pass 8$";
  await prefs.getByLabel("Create password").fill(fresh);
  await prefs.getByLabel("Confirm password").fill(fresh);
  // Before a reset without the key, the screen says what it costs.
  assert.match(await lossWarning.textContent(), /other devices and any new device will lose access to your synced notes/);
  await prefs.getByRole("button", { name: "Reset password" }).click();
  const key = prefs.getByTestId("recovery-key");
  await key.waitFor({ timeout: 30_000 });
  const newKey = (await key.textContent()).trim();
  assert.equal(newKey.length, 69);
  assert.notEqual(newKey, recoveryKey, "fresh keys come with a new recovery key");
  await prefs.getByRole("checkbox", { name: "I have saved my Recovery Key" }).check();
  await prefs.getByRole("button", { name: "Done" }).click();
  await prefs.getByTestId("cloud-sign-in").waitFor({ timeout: 30_000 });
  now = await account();
  assert.notEqual(now.public_key, before.public_key, "fresh keys are a new key pair");
  await signInWith(page, prefs, fresh);
  await view.getByTestId("account-email").filter({ hasText: email }).waitFor({ timeout: 30_000 });
  // Signed out before the reset, this device holds no vault key it could seal for the new key pair.
  await signInEntriesBecome(["cloud:refresh", "cloud:user_sk"]);
  assert.equal((await account()).self_grant, before.self_grant, "nothing was sealed again");

  assert.deepEqual(unexpectedProblems(problems), []);
});
