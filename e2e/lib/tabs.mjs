import { waitFor } from "./harness.mjs";

/** Closes the open notes one by one until Home shows; answers Home. */
export async function closeEveryTab(page) {
  const home = page.locator(".qm-home");
  const noteTabs = page.locator('[role="tab"]');
  while (!(await home.isVisible())) {
    const open = await noteTabs.count();
    await page.keyboard.press("Control+W");
    await waitFor(async () => (await home.isVisible()) || (await noteTabs.count()) < open, "a note to close");
  }
  return home;
}
