// What the sync browser tests share: command calls to a bridge, and the Sync page of the
// Preferences.

/** Calls the core of the bridge at `origin` with `token`; answers the reply's value. */
export function ipcOf({ origin, token }) {
  return async (cmd, args = {}) => {
    const response = await fetch(`${origin}/ipc/${cmd}`, {
      method: "POST",
      headers: { "x-korvane-token": token, "content-type": "application/json" },
      body: JSON.stringify(args),
    });
    const reply = await response.json();
    if (!response.ok || !reply.ok) throw new Error(`${cmd}: ${JSON.stringify(reply)}`);
    return reply.value;
  };
}

/** Opens the Preferences on the Sync page; answers the Preferences' locator. */
export async function openSyncPage(page) {
  await page.keyboard.press("Control+,");
  const prefs = page.locator(".qm-prefs");
  await prefs.waitFor({ timeout: 30_000 });
  await prefs.getByRole("button", { name: "Sync", exact: true }).click();
  await prefs.getByTestId("sync-settings").waitFor();
  return prefs;
}

/** The status bar's sync item once it says a pass finished. */
export const syncedItem = (page) =>
  page.locator(".qm-statusbar").getByTestId("sync-status").filter({ hasText: /^Synced \d\d:\d\d$/ });

/**
 * Plays the user's browser for a sign-in the bridge at `origin` started: waits for the address
 * the core opened (the `seen`-th and later are new), loads it from the stand-in service, which
 * sends the browser back to the core's loopback listener, and loads that. Answers the page the
 * listener showed.
 */
export async function consentInBrowser({ origin, token }, seen) {
  const opened = async () => {
    const response = await fetch(`${origin}/test/opened`, { headers: { "x-korvane-token": token } });
    return response.json();
  };
  const deadline = Date.now() + 20_000;
  let urls = await opened();
  while (urls.length <= seen) {
    if (Date.now() > deadline) throw new Error("the sign-in opened no address");
    await new Promise((resolve) => setTimeout(resolve, 100));
    urls = await opened();
  }
  const consent = await fetch(urls[seen], { redirect: "manual", signal: AbortSignal.timeout(10_000) });
  if (consent.status !== 302) throw new Error(`the consent page answered ${consent.status}`);
  const back = consent.headers.get("location");
  if (!back.startsWith("http://127.0.0.1:")) throw new Error(`the consent page sent the browser to ${back}`);
  const page = await fetch(back, { signal: AbortSignal.timeout(10_000) });
  return { status: page.status, text: await page.text(), url: urls[seen] };
}
