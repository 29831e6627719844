// Sharing the cloud vault on the Account page against the stand-in Korvane Cloud: the owner
// registers, invites a member by e-mail, sees the member's accepted invitation (seeded on the
// stand-in, since no screen accepts one) waiting for approval, compares the member's safety
// number, approves the member's key and then removes the member with a one-time code.
import assert from "node:assert/strict";
import { createHash, generateKeyPairSync } from "node:crypto";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { shot, unexpectedProblems, useBrowser } from "../lib/harness.mjs";
import { mailedCode, openAccountPage, registerAccount, startCloudDevice } from "../lib/cloudAccount.mjs";

const work = join(process.env.KORVANE_E2E_WORK ?? "/tmp", "cloud-sharing");
const owner = "olga@example.org";
const member = { id: "usr_bima", email: "bima@example.org" };
let device;
let cloud;
let own;

before(async () => {
  mkdirSync(work, { recursive: true });
  device = await startCloudDevice(work);
  ({ cloud, own } = device);
});

after(() => device?.stop());

const browser = useBrowser();

/** A fresh X25519 public key as lower-case hexadecimal, and the safety number people compare for it. */
function memberKey() {
  const raw = Buffer.from(generateKeyPairSync("x25519").publicKey.export({ format: "jwk" }).x, "base64url");
  const digits = createHash("sha256").update(raw).digest("hex").slice(0, 30).toUpperCase();
  return { hex: raw.toString("hex"), safetyNumber: digits.match(/.{5}/g).join(" ") };
}

test("the owner invites a member, approves the member's key after comparing the safety number, and removes the member", { timeout: 150_000 }, async () => {
  const { page, problems } = browser;
  const prefs = await openAccountPage(page, own, "Shared");
  const accountPage = prefs.getByRole("button", { name: "Account", exact: true });
  await registerAccount(page, prefs, owner, "Owner of notes 9!");

  // The owner's own row: no removal, and it says it is this device.
  const members = prefs.getByTestId("account-members");
  const ownRow = members.locator(`[data-member="${owner}"]`);
  await ownRow.filter({ hasText: `${owner} (This device)` }).waitFor({ timeout: 30_000 });
  assert.equal(await ownRow.getByRole("button", { name: "Remove member" }).count(), 0);

  await members.getByRole("button", { name: "Invite member" }).click();
  const invite = page.getByRole("dialog", { name: "Invite member" });
  await invite.getByRole("textbox", { name: "Email" }).fill(member.email);
  await invite.getByRole("button", { name: "Send invite" }).click();
  await page.getByText(`Invite sent to ${member.email}`).waitFor({ timeout: 30_000 });
  await invite.waitFor({ state: "detached" });

  // The member accepts on another device; the owner comes back to the Account page.
  const key = memberKey();
  await cloud.control(`join ${owner} ${member.id} ${member.email} ${key.hex}`);
  await prefs.getByRole("button", { name: "About" }).click();
  await accountPage.click();
  const row = members.locator(`[data-member="${member.email}"]`);
  await row.filter({ hasText: "Pending approval" }).waitFor({ timeout: 30_000 });
  await members.getByText("1 member waiting for approval").waitFor({ timeout: 30_000 });

  await row.getByRole("button", { name: "Verify safety number" }).click();
  const verify = page.getByRole("dialog", { name: "Verify safety number" });
  assert.equal((await verify.getByTestId("safety-number").textContent()).trim(), key.safetyNumber);
  const approve = verify.getByRole("button", { name: "Approve" });
  assert.equal(await approve.isDisabled(), true, "approval waits for the numbers to be compared");
  await verify.getByRole("checkbox", { name: "Numbers match" }).check();
  await shot(page, "account-safety-number");
  await approve.click();
  await verify.waitFor({ state: "detached", timeout: 30_000 });
  await row.filter({ hasText: "Active" }).waitFor({ timeout: 30_000 });
  const approved = await cloud.query(`account ${member.email}`);
  assert.equal(approved.member_status, "active", "the service has the member approved");
  assert.ok(approved.pending_member_grant, "with the vault key sealed for the member");
  await members.getByText("1 member waiting for approval").waitFor({ state: "detached", timeout: 30_000 });

  // Removal asks for a fresh code as soon as its dialog opens.
  const code = await mailedCode(page, () => row.getByRole("button", { name: "Remove member" }).click());
  const remove = page.getByRole("dialog", { name: "Remove member" });
  await remove.getByText(`Remove ${member.email} from shared vault?`).waitFor();
  const confirm = remove.getByRole("button", { name: "Remove member" });
  assert.equal(await confirm.isDisabled(), true, "removal waits for the six digits");
  await remove.getByRole("textbox", { name: "Verification code" }).fill(code);
  await confirm.click();
  await remove.waitFor({ state: "detached", timeout: 30_000 });
  await row.waitFor({ state: "detached", timeout: 30_000 });
  assert.equal(await members.locator("[data-member]").count(), 1, "only the owner is left");
  assert.equal((await cloud.query(`account ${member.email}`)).member_of, null, "the service removed the member");

  assert.deepEqual(unexpectedProblems(problems), []);
});
