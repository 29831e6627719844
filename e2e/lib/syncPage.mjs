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
  await prefs.waitFor({ timeout: 10_000 });
  await prefs.getByRole("button", { name: "Sync", exact: true }).click();
  await prefs.getByTestId("sync-settings").waitFor();
  return prefs;
}

/** The status bar's sync item once it says a pass finished. */
export const syncedItem = (page) =>
  page.locator(".qm-statusbar").getByTestId("sync-status").filter({ hasText: /^Synced \d\d:\d\d$/ });
