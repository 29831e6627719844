import { bridge } from "../../e2e/lib/harness.mjs";

/**
 * Loads the app in `page`, with `instrument` run before its scripts, and opens the existing vault
 * at `vault` from the first-run screen; answers once the file tree shows.
 */
export async function openVault(page, vault, instrument) {
  await page.addInitScript(instrument);
  await page.goto(bridge.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await bridge.control("POST", "/test/dialog", vault);
  await page.getByRole("button", { name: "I already have notes" }).click();
  await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 120_000 });
}
