// The Sync page connects a WebDAV server (Apache on 127.0.0.1 with its stock settings, which
// redirect a folder asked for without its final "/"): the address works typed with or without
// that "/", a wrong password is named as such, and the app password is tested, kept in the
// system keyring rather than the settings file, and used again after a reload.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fillNewVault, unexpectedProblems, useBrowser } from "../lib/harness.mjs";
import { homeEnv, startBridge, startDav, startKeyring, until } from "../lib/services.mjs";
import { ipcOf, openSyncPage, syncedItem } from "../lib/syncPage.mjs";

const work = join(process.env.KORVANE_E2E_WORK ?? "/tmp", "webdav");
const password = "app pass 42";
let keyring;
let dav;
let own;
let ipc;

before(async () => {
  mkdirSync(work, { recursive: true });
  keyring = startKeyring({ ...process.env, ...homeEnv(join(work, "device")) });
  dav = await startDav(join(work, "server"), "alice", password);
  own = await startBridge(keyring.env);
  ipc = ipcOf(own);
});

after(async () => {
  await own?.stop();
  await dav?.stop();
  keyring?.stop();
});

const browser = useBrowser();

test("a WebDAV server is connected with its password kept in the keyring", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.goto(own.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await fillNewVault(page, "Gamma");
  await page.locator(".qm-statusbar").waitFor({ timeout: 30_000 });

  let prefs = await openSyncPage(page);
  await prefs.getByRole("button", { name: "WebDAV server" }).click();
  await prefs.getByRole("textbox", { name: "Server address" }).fill("http://alice:pw@127.0.0.1/dav/");
  await prefs.getByRole("textbox", { name: "Account name" }).fill("alice");
  await prefs.getByRole("button", { name: "Test connection" }).click();
  await prefs.getByTestId("sync-test-result").filter({ hasText: "URLs containing username or password are not permitted." }).waitFor();

  await prefs.getByRole("textbox", { name: "Server address" }).fill(dav.url);
  assert.equal(await prefs.getByRole("checkbox").count(), 0, "a loopback address needs no insecure-HTTP switch");
  await prefs.getByTestId("sync-password-state").filter({ hasText: "The password is kept in the system keychain" }).waitFor();
  await prefs.getByRole("button", { name: "Save target" }).click();
  await page.getByText("Enter the app password for this account: it is needed to save this target.").waitFor();

  const secret = prefs.getByLabel("App password");
  await secret.fill("wrong password");
  await prefs.getByRole("button", { name: "Test connection" }).click();
  await page.getByText("Connection test failed").first().waitFor({ timeout: 30_000 });
  const refused = prefs.getByTestId("sync-test-result");
  await refused.filter({ hasText: "The username or app password was not accepted by the WebDAV server." }).waitFor();
  assert.ok(!(await refused.textContent()).includes("Sign-in required"), "a refused password is not a lost sign-in");

  // Typed without the final "/", the same folder answers.
  assert.ok(dav.url.endsWith("/dav/"));
  await prefs.getByRole("textbox", { name: "Server address" }).fill(dav.url.slice(0, -1));
  await secret.fill(password);
  await prefs.getByRole("button", { name: "Test connection" }).click();
  await prefs.getByTestId("sync-test-result").filter({ hasText: "Connection successful" }).waitFor({ timeout: 30_000 });
  await prefs.getByRole("textbox", { name: "Server address" }).fill(dav.url);

  await secret.fill(password);
  await prefs.getByRole("button", { name: "Save target" }).click();
  await page.getByText("Sync target saved").first().waitFor({ timeout: 30_000 });
  assert.equal(await secret.inputValue(), "", "the typed password is cleared once kept");
  assert.equal(await secret.getAttribute("placeholder"), "••••••••  (stored)");
  const target = { kind: "webdav", url: dav.url, username: "alice" };
  const config = await ipc("app_config_load");
  assert.deepEqual(config.config.sync.target, target);
  assert.ok(!JSON.stringify(config).includes(password), "the password is not in the settings");
  assert.equal(await ipc("sync_has_credential", { target }), true);

  await prefs.getByRole("button", { name: "Sync now" }).click();
  await syncedItem(page).waitFor({ timeout: 30_000 });
  const manifest = readdirSync(dav.folder, { recursive: true }).map(String).find((name) => name.endsWith("manifest.json"));
  assert.ok(manifest, "the pass wrote its manifest on the server");
  assert.match(readFileSync(join(dav.folder, manifest), "utf8"), /Welcome\.md/);

  // After a reload the page finds the kept password again.
  await page.reload();
  await page.locator(".qm-statusbar").waitFor({ timeout: 30_000 });
  prefs = await openSyncPage(page);
  await prefs.getByRole("button", { name: "Remove stored password" }).waitFor({ timeout: 30_000 });
  assert.equal(await prefs.getByLabel("App password").getAttribute("placeholder"), "••••••••  (stored)");

  // Disconnecting forgets the password too.
  await prefs.getByRole("button", { name: "Disconnect" }).click();
  await prefs.getByText("Sync is off").waitFor();
  assert.equal((await ipc("app_config_load")).config.sync.target, null);
  // The page says so as soon as the target is gone; the password is forgotten right after.
  await until(async () => (await ipc("sync_has_credential", { target })) === false, "the stored password to be forgotten");
  assert.deepEqual(unexpectedProblems(problems), []);
});
