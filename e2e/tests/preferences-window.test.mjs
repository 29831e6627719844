import assert from "node:assert/strict";
import { test } from "node:test";
import { createVault, settledBox, shot, unexpectedProblems, useBrowser } from "../lib/harness.mjs";

// The Preferences move between the split pane, a floating window and a tab by dragging, and the
// shortcuts section records a new key combination, refusing one that cannot be used.

const browser = useBrowser();

/** Presses at (x, y), moves in small steps to (tx, ty) and releases there. */
async function drag(page, x, y, tx, ty) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(tx, ty, { steps: 6 });
  await page.mouse.up();
}

test("the split pane's header drags out into a window, which docks back onto the tab bar", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1360, height: 860 });
  await createVault(page, "Prefs");
  // With a note open the tab bar stays, so there is a tab bar to dock onto.
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).click({ timeout: 30_000 });
  await page.locator(".qm-tabbar").waitFor();

  await page.keyboard.press("Control+,");
  const tab = page.getByRole("tab", { name: /Preferences/ });
  await tab.waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Open as a window" }).click();
  const windowBox = page.getByRole("dialog", { name: "Preferences" });
  await windowBox.waitFor();
  await tab.waitFor({ state: "detached" });
  await windowBox.getByRole("button", { name: "Open in the split pane" }).click();
  const header = page.locator(".qm-prefs-docked-head");
  await header.waitFor();
  await windowBox.waitFor({ state: "detached" });

  // A press and release without moving is a click: the pane stays docked.
  const head = await settledBox(header);
  await drag(page, head.x + 150, head.y + 18, head.x + 152, head.y + 19);
  assert.equal(await windowBox.count(), 0);

  // Ten pixels turn it into a window held 120 px from its left edge (kept inside the page);
  // released over the left half of the editor area it stays floating where it was let go.
  await page.mouse.move(head.x + 150, head.y + 18);
  await page.mouse.down();
  await page.mouse.move(head.x + 160, head.y + 18, { steps: 2 });
  await windowBox.waitFor();
  assert.equal(await header.count(), 0);
  const out = await settledBox(windowBox);
  assert.equal(Math.round(out.x), Math.round(Math.min(head.x + 160 - 120, 1360 - out.width)));
  assert.equal(Math.round(out.y), Math.round(head.y + 18 - 17));
  const editor = await page.locator(".qm-editor-area").boundingBox();
  const to = { x: editor.x + 200, y: editor.y + 200 };
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
  const floating = await settledBox(windowBox);
  assert.deepEqual([Math.round(floating.x), Math.round(floating.y)], [Math.round(to.x - 120), Math.round(to.y - 17)]);
  assert.equal(await header.count(), 0);

  await shot(page, "preferences-window.png");

  // A click on the title bar leaves the window where it is.
  await drag(page, to.x, to.y, to.x + 2, to.y + 1);
  const still = await settledBox(windowBox);
  assert.deepEqual([still.x, still.y], [floating.x, floating.y]);

  // Dragged by its title bar onto the tab bar, it becomes the Preferences tab again.
  const tabBar = await page.locator(".qm-tabbar").boundingBox();
  await page.mouse.move(to.x, to.y);
  await page.mouse.down();
  await page.mouse.move(tabBar.x + tabBar.width / 2, tabBar.y + tabBar.height / 2, { steps: 8 });
  await page.locator(".qm-tabbar.qm-dock-active").waitFor();
  await page.mouse.up();
  await tab.waitFor();
  await windowBox.waitFor({ state: "detached" });
  assert.equal(await page.locator(".qm-dock-active").count(), 0);
  assert.equal(await tab.getAttribute("aria-selected"), "true");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("recording a shortcut ignores a lone modifier, refuses a reserved key and keeps recording; resetting all asks first", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  const prefs = page.locator(".qm-prefs");
  await prefs.getByRole("button", { name: "Shortcuts" }).click();
  await prefs.getByRole("textbox", { name: "Search shortcuts…" }).fill("zen");
  const row = prefs.locator(".qm-prefs-shortcut", { hasText: "Zen mode" });
  await row.getByRole("button", { name: "Edit" }).click();
  const waiting = row.getByText("Press keys… (Esc to cancel)");
  await waiting.waitFor();

  await page.keyboard.press("Shift");
  assert.equal(await waiting.count(), 1);
  await page.keyboard.press("Control+B");
  await prefs.getByRole("alert").getByText('Shortcut "Ctrl+B" is reserved for standard text editing').waitFor();
  await page.getByText("Shortcut Conflict").first().waitFor();
  assert.equal(await waiting.count(), 1);

  // Another try succeeds; Escape while recording only stops the recording, not the Preferences.
  await page.keyboard.press("Control+Alt+Shift+Z");
  await row.getByText("custom", { exact: true }).waitFor();
  await page.getByText("Shortcut updated to Ctrl+Alt+Shift+Z").waitFor();
  assert.equal(await prefs.getByRole("alert").count(), 0);
  await row.getByRole("button", { name: "Edit" }).click();
  await waiting.waitFor();
  await page.keyboard.press("Escape");
  await waiting.waitFor({ state: "detached" });
  assert.equal(await prefs.count(), 1);

  // As a floating window the Preferences stay below the shared confirmation and the toasts.
  await prefs.getByRole("button", { name: "Open as a window" }).click();
  const windowBox = page.getByRole("dialog", { name: "Preferences" });
  await windowBox.waitFor();
  await windowBox.getByRole("button", { name: "Reset all shortcuts to defaults" }).click();
  const confirm = page.getByRole("dialog", { name: "Reset all shortcuts?" });
  await confirm.getByRole("button", { name: "Reset all shortcuts to defaults" }).click();
  await confirm.waitFor({ state: "detached" });
  await page.getByText("All keyboard shortcuts restored to default bindings.").click({ trial: true });
  await windowBox.locator(".qm-prefs-shortcut", { hasText: "Zen mode" }).getByText("custom", { exact: true }).waitFor({ state: "detached" });
  assert.deepEqual(unexpectedProblems(problems), []);
});
