import assert from "node:assert/strict";
import { test } from "node:test";
import { createVault, shot, unexpectedProblems, useBrowser, waitFor } from "../lib/harness.mjs";

// The keyboard shortcuts sheet opens with F1, narrows by words and keys, and shows a binding the
// user changed in settings (reached from the sheet's own button) as changed.

const browser = useBrowser();

test("the shortcuts sheet searches, links to settings and shows a changed binding", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await createVault(page, "Keys");
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });

  const sheet = page.getByRole("dialog", { name: "Keyboard shortcuts" });
  const search = sheet.getByRole("searchbox", { name: "Search shortcuts" });
  const rows = () => sheet.locator("[data-sheet-row]").evaluateAll((els) => els.map((el) => el.dataset.sheetRow));

  await page.locator("body").click({ position: { x: 5, y: 300 } });
  await page.keyboard.press("F1");
  await search.waitFor({ timeout: 30_000 });
  // The search field has the focus, so typing narrows the list straight away.
  // The whole list shows these rows too, so the test waits for the list to narrow.
  const narrowsTo = (want) => waitFor(async () => JSON.stringify(await rows()) === JSON.stringify(want), `rows ${want}`);
  await page.keyboard.type("ctrl+b");
  await narrowsTo(["bold"]);
  assert.deepEqual(await rows(), ["bold"]);
  await search.fill("bulleted list");
  await narrowsTo(["bullets", "t-bullet"]);
  assert.deepEqual(await rows(), ["bullets", "t-bullet"]);
  await search.fill("no such key at all");
  await sheet.getByText("No shortcut matches that.").waitFor();

  // "Change shortcuts" closes the sheet and opens the settings section; rebind zen mode there.
  await sheet.getByRole("button", { name: "Change shortcuts" }).click();
  await sheet.waitFor({ state: "detached" });
  const filter = page.getByRole("textbox", { name: "Search shortcuts…" });
  await filter.fill("zen");
  const zen = page.locator(".qm-prefs-shortcut", { hasText: "Zen mode" });
  await zen.getByRole("button", { name: "Edit" }).click();
  await page.keyboard.press("Control+Alt+Z");
  await zen.getByText("custom", { exact: true }).waitFor({ timeout: 30_000 });

  await page.keyboard.press("F1");
  await search.waitFor();
  await search.fill("zen");
  const row = sheet.locator('[data-sheet-row="zen_mode"]');
  await row.getByText("changed").waitFor();
  assert.equal(await row.locator("kbd").innerText(), "Ctrl+Alt+Z");
  await search.fill("ctrl+shift+g");
  await sheet.locator('[data-sheet-row="graph"]').waitFor();
  assert.deepEqual(await rows(), ["graph"]);

  // Closing clears the search: the sheet opens again on every section.
  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached" });
  await page.keyboard.press("F1");
  await search.waitFor();
  assert.equal(await search.inputValue(), "");
  await sheet.locator('[data-sheet-section="mouse"]').waitFor();
  await shot(page, "shortcuts-sheet.png");
  assert.deepEqual(unexpectedProblems(problems), []);
});
