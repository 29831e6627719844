// Steps of the Account page against the stand-in Korvane Cloud that several browser tests take.
import assert from "node:assert/strict";

/** Runs `act`, which makes the page ask for a code, and answers the code the test build hands back with it. */
export async function mailedCode(page, act) {
  const answer = page.waitForResponse((response) => new URL(response.url()).pathname.endsWith("/ipc/cloud_request_otp"), { timeout: 15_000 });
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

/** Registers a new account from the sign-in form and confirms its recovery key; the account view follows. */
export async function registerAccount(page, prefs, email, password) {
  await prefs.getByRole("textbox", { name: "Email" }).fill(email);
  const code = await sendCode(page, prefs);
  await prefs.getByRole("textbox", { name: "Verification code" }).fill(code);
  await prefs.getByRole("button", { name: "Verify code" }).click();
  await prefs.getByLabel("Create password").fill(password);
  await prefs.getByLabel("Confirm password").fill(password);
  await prefs.getByRole("checkbox", { name: /I agree to the Terms of Service/ }).check();
  await prefs.getByRole("checkbox", { name: /I agree to the Privacy Policy/ }).check();
  await prefs.getByRole("button", { name: "Continue" }).click();
  await prefs.getByTestId("recovery-key").waitFor({ timeout: 30_000 });
  await prefs.getByRole("checkbox", { name: "I have saved my Recovery Key" }).check();
  await prefs.getByRole("button", { name: "Done" }).click();
  await prefs.getByTestId("account-email").filter({ hasText: email }).waitFor({ timeout: 15_000 });
}
