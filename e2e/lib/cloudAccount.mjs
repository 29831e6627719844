// Steps of the Account page against the stand-in Korvane Cloud that several browser tests take.
import assert from "node:assert/strict";
import { join } from "node:path";
import { fillNewVault } from "./harness.mjs";
import { homeEnv, startBridge, startFakeCloud, startKeyring } from "./services.mjs";

/**
 * One installation whose home is `home`, pointed at the stand-in Korvane Cloud at `cloudUrl`: a
 * keyring and a bridge. Answers {keyring, own, stop}.
 */
export async function startCloudInstallation(home, cloudUrl) {
  const keyring = startKeyring({ ...process.env, ...homeEnv(home), KORVANE_CLOUD_URL: cloudUrl, KORVANE_TEST_KDF: "1" });
  const own = await startBridge(keyring.env);
  return {
    keyring,
    own,
    stop: async () => {
      await own.stop();
      keyring.stop();
    },
  };
}

/**
 * One installation signed in to nothing yet, against its own stand-in Korvane Cloud started with
 * `cloudArgs`, its home `{work}/device`. Answers {cloud, keyring, own, stop}.
 */
export async function startCloudDevice(work, cloudArgs = []) {
  const cloud = await startFakeCloud(cloudArgs);
  const installation = await startCloudInstallation(join(work, "device"), cloud.url);
  return {
    ...installation,
    cloud,
    stop: async () => {
      await installation.stop();
      await cloud.stop();
    },
  };
}

/** From a fresh page to the Account page of a new vault named `vault`; answers the Preferences' locator. */
export async function openAccountPage(page, own, vault) {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(own.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await fillNewVault(page, vault);
  await page.locator(".qm-statusbar").waitFor({ timeout: 30_000 });
  await page.keyboard.press("Control+,");
  const prefs = page.locator(".qm-prefs");
  await prefs.getByRole("button", { name: "Account", exact: true }).click();
  await prefs.getByTestId("cloud-sign-in").getByRole("heading", { name: "Sign in to Korvane Cloud" }).waitFor({ timeout: 30_000 });
  return prefs;
}

/** Runs `act`, which makes the page ask for a code, and answers the code the test build hands back with it. */
export async function mailedCode(page, act) {
  const answer = page.waitForResponse((response) => new URL(response.url()).pathname.endsWith("/ipc/cloud_request_otp"), { timeout: 30_000 });
  await act();
  const reply = await (await answer).json();
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.match(reply.value, /^\d{6}$/, "the test build answers the mailed code");
  return reply.value;
}

/** Asks for a code with the form's button and answers the code, once the code field shows. */
export async function sendCode(page, prefs, button = "Send code") {
  const code = await mailedCode(page, () => prefs.getByRole("button", { name: button }).click());
  await prefs.getByRole("textbox", { name: "Verification code" }).waitFor();
  return code;
}

/** Fills the sign-in form for a new address through its code and key set-up, and sends it. */
export async function submitRegistration(page, prefs, email, password) {
  await prefs.getByRole("textbox", { name: "Email" }).fill(email);
  const code = await sendCode(page, prefs);
  await prefs.getByRole("textbox", { name: "Verification code" }).fill(code);
  await prefs.getByRole("button", { name: "Verify code" }).click();
  await prefs.getByLabel("Create password").fill(password);
  await prefs.getByLabel("Confirm password").fill(password);
  await prefs.getByRole("checkbox", { name: /I agree to the Terms of Service/ }).check();
  await prefs.getByRole("checkbox", { name: /I agree to the Privacy Policy/ }).check();
  await prefs.getByRole("button", { name: "Continue" }).click();
}

/** Registers a new account from the sign-in form and confirms its recovery key; the account view follows. */
export async function registerAccount(page, prefs, email, password) {
  await submitRegistration(page, prefs, email, password);
  await prefs.getByTestId("recovery-key").waitFor({ timeout: 30_000 });
  await prefs.getByRole("checkbox", { name: "I have saved my Recovery Key" }).check();
  await prefs.getByRole("button", { name: "Done" }).click();
  await prefs.getByTestId("account-email").filter({ hasText: email }).waitFor({ timeout: 30_000 });
}
