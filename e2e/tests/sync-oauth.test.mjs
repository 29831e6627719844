// The Sync page signs in to Google Drive and to Dropbox through the loopback flow: the core opens
// the consent page (the test plays the browser, loading it from the stand-in service), the
// service sends the browser back to the core's listener, and the account is kept as the target
// with its token in the keyring. A pass then writes the vault into the service.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fillNewVault, unexpectedProblems, useBrowser } from "../lib/harness.mjs";
import { homeEnv, startBridge, startFakeDropbox, startFakeGoogleDrive, startKeyring, until } from "../lib/services.mjs";
import { consentInBrowser, ipcOf, openSyncPage, syncedItem } from "../lib/syncPage.mjs";

const work = join(process.env.KORVANE_E2E_WORK ?? "/tmp", "oauth");
let keyring;
let drive;
let dropbox;
let own;
let ipc;
let opened = 0;

before(async () => {
  mkdirSync(work, { recursive: true });
  keyring = startKeyring({ ...process.env, ...homeEnv(join(work, "device")) });
  drive = await startFakeGoogleDrive("ann@example.com", "1//reader");
  dropbox = await startFakeDropbox("e2eappkey123", "bo@example.com", "reader-refresh");
  own = await startBridge({ ...keyring.env, ...drive.env, ...dropbox.env });
  ipc = ipcOf(own);
});

after(async () => {
  await own?.stop();
  await drive?.stop();
  await dropbox?.stop();
  keyring?.stop();
});

const browser = useBrowser();

/** Reads a service's JSON answer, failing on an error status. */
async function json(response) {
  const text = await response.text();
  if (!response.ok) throw new Error(`${response.url}: HTTP ${response.status} ${text}`);
  return JSON.parse(text);
}

/** The manifest the pass wrote into the Drive, read through Drive's API as another client would. */
async function driveManifest() {
  const form = new URLSearchParams({ client_id: "test-client.apps.example", client_secret: "test-secret", grant_type: "refresh_token", refresh_token: "1//reader" });
  const { access_token } = await json(await fetch(`${drive.base}/token`, { method: "POST", headers: { "content-type": "application/x-www-form-urlencoded" }, body: form.toString() }));
  const auth = { authorization: `Bearer ${access_token}` };
  const query = new URLSearchParams({ q: "name = 'manifest.json' and trashed = false", spaces: "drive", fields: "files(id,name)" });
  const { files } = await json(await fetch(`${drive.base}/drive/v3/files?${query}`, { headers: auth }));
  if (files.length === 0) return null;
  const content = await fetch(`${drive.base}/drive/v3/files/${files[0].id}?alt=media`, { headers: auth });
  return content.text();
}

/** The same for Dropbox, through its API v2. */
async function dropboxManifest() {
  const form = new URLSearchParams({ grant_type: "refresh_token", refresh_token: "reader-refresh", client_id: "e2eappkey123" });
  const { access_token } = await json(await fetch(`${dropbox.api}/oauth2/token`, { method: "POST", headers: { "content-type": "application/x-www-form-urlencoded" }, body: form.toString() }));
  const auth = { authorization: `Bearer ${access_token}` };
  const listing = await json(
    await fetch(`${dropbox.api}/2/files/list_folder`, { method: "POST", headers: { ...auth, "content-type": "application/json" }, body: JSON.stringify({ path: "", recursive: true }) }),
  );
  const manifest = listing.entries.find((entry) => entry[".tag"] === "file" && entry.path_lower.endsWith("/manifest.json"));
  if (!manifest) return null;
  const content = await fetch(`${dropbox.content}/2/files/download`, { method: "POST", headers: { ...auth, "dropbox-api-arg": JSON.stringify({ path: manifest.path_lower }) } });
  return content.text();
}

const cases = [
  { provider: "Google Drive", button: "Sign in with Google", connected: "Google Drive connected", account: "Connected Google account:", email: "ann@example.com", kind: "googleDrive", disconnect: "Disconnect Google account", manifest: driveManifest },
  { provider: "Dropbox", button: "Sign in with Dropbox", connected: "Dropbox connected", account: "Connected Dropbox account:", email: "bo@example.com", kind: "dropbox", disconnect: "Disconnect Dropbox account", manifest: dropboxManifest },
];

test("the vault is made", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(own.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await fillNewVault(page, "Oauth");
  await page.locator(".qm-statusbar").waitFor({ timeout: 30_000 });
});

for (const c of cases) {
  test(`${c.provider} is signed in through the browser and a pass syncs into it`, { timeout: 120_000 }, async () => {
    const { page, problems } = browser;
    await page.reload();
    await page.locator(".qm-statusbar").waitFor({ timeout: 30_000 });
    const prefs = await openSyncPage(page);
    await prefs.getByRole("button", { name: c.provider, exact: true }).click();
    await prefs.getByRole("button", { name: c.button }).click();
    await prefs.getByRole("button", { name: "Waiting for authorization in browser…" }).waitFor();

    const consent = await consentInBrowser(own, opened++);
    assert.match(consent.url, /code_challenge_method=S256/);
    assert.equal(consent.status, 200, "the listener thanks the browser");
    await page.getByText(c.connected).first().waitFor({ timeout: 30_000 });
    await prefs.getByText(c.account).waitFor();
    await prefs.getByText(c.email, { exact: true }).waitFor();
    const target = { kind: c.kind, email: c.email };
    const config = await ipc("app_config_load");
    assert.deepEqual(config.config.sync.target, target);
    assert.equal(await ipc("sync_has_credential", { target }), true, "the token is in the keyring");
    assert.ok(!/refresh|access_token/.test(JSON.stringify(config.config)), "no token in the settings");
    await prefs.getByRole("progressbar", { name: `${c.provider} storage used` }).waitFor({ timeout: 30_000 });

    await prefs.getByRole("button", { name: "Sync now" }).click();
    await syncedItem(page).waitFor({ timeout: 30_000 });
    assert.match((await c.manifest()) ?? "", /Welcome\.md/, "the pass wrote the manifest into the service");

    await prefs.getByRole("button", { name: c.disconnect }).click();
    await prefs.getByText("Sync is off").waitFor();
    await until(async () => (await ipc("sync_has_credential", { target })) === false, "the token to be forgotten");
    assert.deepEqual(unexpectedProblems(problems), []);
  });
}

test("a build without the services' apps says so once and starts no sign-in", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  const bareKeyring = startKeyring({ ...process.env, ...homeEnv(join(work, "bare")) });
  const bare = await startBridge(bareKeyring.env);
  try {
    await page.goto(bare.pageUrl);
    await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
    await fillNewVault(page, "Bare");
    await page.locator(".qm-statusbar").waitFor({ timeout: 30_000 });
    const prefs = await openSyncPage(page);
    for (const [provider, button, text] of [
      ["Google Drive", "Sign in with Google", "Google Drive is not configured in this build"],
      ["Dropbox", "Sign in with Dropbox", "Dropbox is not configured in this build"],
    ]) {
      await prefs.getByRole("button", { name: provider, exact: true }).click();
      await prefs.getByRole("button", { name: button }).click();
      await page.getByText(text).first().waitFor({ timeout: 30_000 });
      await prefs.getByRole("button", { name: button }).waitFor();
      assert.equal(await page.getByText(text).count(), 1, `"${text}" is said once`);
      assert.equal(await page.getByText("Complete authorization in the browser window that just opened.").count(), 0, "no toast points to a browser");
    }
    const opened = await (await fetch(`${bare.origin}/test/opened`, { headers: { "x-korvane-token": bare.token } })).json();
    assert.deepEqual(opened, [], "no consent page was opened");
    assert.equal((await ipcOf(bare)("app_config_load")).config.sync.target, null);
    assert.deepEqual(unexpectedProblems(problems), []);
  } finally {
    await bare.stop();
    bareKeyring.stop();
  }
});
