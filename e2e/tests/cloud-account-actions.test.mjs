// The Account page's actions against the stand-in Korvane Cloud: the recovery key is saved to a
// file through the save dialog, the account's data is exported as JSON, and the account is deleted
// with a step-up code, which signs the device out.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { unexpectedProblems, useBrowser } from "../lib/harness.mjs";
import { mailedCode, openAccountPage, startCloudDevice, submitRegistration } from "../lib/cloudAccount.mjs";
import { keyringEntries } from "../lib/services.mjs";

const work = join(process.env.KORVANE_E2E_WORK ?? "/tmp", "cloud-account-actions");
const files = join(work, "saved");
const email = "bea@example.org";
const password = "Correct horse 42!";
let device;
let own;

before(async () => {
  rmSync(work, { recursive: true, force: true });
  mkdirSync(files, { recursive: true });
  device = await startCloudDevice(work);
  own = device.own;
});

after(() => device?.stop());

const browser = useBrowser();

/** Makes the bridge's next save dialog answer `path`, as if the user had chosen it. */
async function chooseNextSave(path) {
  const response = await fetch(`${own.origin}/test/dialog`, {
    method: "POST",
    headers: { "x-korvane-token": own.token, "content-type": "application/json" },
    body: JSON.stringify(path),
  });
  assert.equal(response.status, 200, await response.text());
}

test("save the recovery key to a file, export the account, then delete it with a step-up code", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  const prefs = await openAccountPage(page, own, "Actions");
  await submitRegistration(page, prefs, email, password);

  // The recovery key goes to the file the dialog answers, byte for byte, and that counts as saved.
  const key = prefs.getByTestId("recovery-key");
  await key.waitFor({ timeout: 30_000 });
  const keyText = (await key.textContent()).trim();
  const keyFile = join(files, "korvane-recovery-key.txt");
  await chooseNextSave(keyFile);
  await prefs.getByRole("button", { name: "Save as .txt" }).click();
  await page.getByText(`Recovery Key saved to ${keyFile}`).waitFor({ timeout: 30_000 });
  assert.equal(readFileSync(keyFile, "utf8"), keyText);
  assert.equal(await prefs.getByRole("checkbox", { name: "I have saved my Recovery Key" }).isChecked(), true);
  await prefs.getByRole("button", { name: "Done" }).click();
  const view = prefs.getByTestId("account-view");
  await view.getByTestId("account-email").filter({ hasText: email }).waitFor({ timeout: 30_000 });

  // The export is the service's answer as indented JSON with sorted members.
  const exportFile = join(files, "korvane-account-export.json");
  await chooseNextSave(exportFile);
  await prefs.getByRole("button", { name: "Export my data" }).click();
  await page.getByText(`Data exported to ${exportFile}`).waitFor({ timeout: 30_000 });
  const exported = readFileSync(exportFile, "utf8");
  const data = JSON.parse(exported);
  assert.equal(data.user.email, email);
  assert.deepEqual(Object.keys(data), [...Object.keys(data)].sort());
  assert.match(exported, /^\{\n {2}"/);

  // With nothing chosen the dialog counts as cancelled: the export answers null and the button is free again.
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname.endsWith("/ipc/cloud_export"), { timeout: 30_000 });
  await prefs.getByRole("button", { name: "Export my data" }).click();
  assert.equal((await (await answered).json()).value, null);
  await prefs.locator('button:not([disabled])', { hasText: "Export my data" }).waitFor({ timeout: 30_000 });

  assert.ok(keyringEntries(device.keyring.env).includes("cloud:refresh"));
  // Deletion: a wrong code keeps the dialog; the mailed step-up code deletes the account.
  const stepUp = await mailedCode(page, () => prefs.getByRole("button", { name: "Delete account" }).click());
  const dialog = page.getByRole("dialog", { name: "Delete account" });
  const confirm = dialog.getByRole("button", { name: "Permanently delete account" });
  await dialog.getByRole("textbox", { name: "Verification code" }).fill(stepUp === "000000" ? "111111" : "000000");
  await dialog.getByRole("textbox", { name: `Type ${email} to confirm` }).fill(email.toUpperCase());
  assert.equal(await confirm.isDisabled(), true, "the e-mail must match exactly");
  await dialog.getByRole("textbox", { name: `Type ${email} to confirm` }).fill(email);
  await confirm.click();
  await page.getByText("The code is not valid").first().waitFor({ timeout: 30_000 });
  assert.equal(await dialog.isVisible(), true);
  await dialog.getByRole("textbox", { name: "Verification code" }).fill(stepUp);
  await confirm.click();
  await prefs.getByTestId("cloud-sign-in").getByRole("heading", { name: "Sign in to Korvane Cloud" }).waitFor({ timeout: 30_000 });
  assert.equal(await dialog.count(), 0);
  assert.equal(await device.cloud.query(`account ${email}`), null, "the service deleted the account");
  assert.deepEqual(keyringEntries(device.keyring.env).filter((name) => name.startsWith("cloud:")), [], "and the device holds none of its secrets");
  assert.ok(existsSync(keyFile) && existsSync(exportFile), "the saved files stay");

  assert.deepEqual(unexpectedProblems(problems), []);
});
