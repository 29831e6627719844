import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, unexpectedProblems, useBrowser, waitFor } from "../lib/harness.mjs";
import { rescansSettled } from "../lib/settle.mjs";

// The file area's menus, the nested tree, the tabs' note icons and the left panel's Ctrl+F in
// Indonesian, against the real core on one vault.

let vault = "";

const browser = useBrowser(async ({ page }) => {
  const parent = await createVault(page, "Whole");
  vault = join(parent, "Whole");
  await row(page, "Welcome.md").waitFor({ timeout: 30_000 });
  mkdirSync(join(vault, "Sketches"));
  writeFileSync(join(vault, "Sketches", "Old.md"), "# Old\n");
  writeFileSync(join(vault, "Plan.md"), "---\nicon: sigil:compass\n---\n# Plan\n\nShip it.\n");
  await row(page, "Plan.md").waitFor({ timeout: 30_000 });
  await row(page, "Sketches").waitFor({ timeout: 30_000 });
  await rescansSettled();
});

function row(page, rel) {
  return page.getByRole("tree").locator(`[data-tree-rel="${rel}"]`);
}

async function rowMenu(page, rel, item) {
  await row(page, rel).click({ button: "right" });
  await page.getByRole("menuitem", { name: item, exact: true }).click();
}

test("a folder's menu makes a handwriting page inside it, drawn nested under the folder", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await rowMenu(page, "Sketches", "New handwriting page here");
  // The new page is renamed in place at once; keeping its name is enough here.
  await page.keyboard.press("Escape");
  await waitFor(() => readdirSync(join(vault, "Sketches")).length === 2, "a second entry in Sketches");
  const made = readdirSync(join(vault, "Sketches")).find((name) => name !== "Old.md");
  // The page is made as an empty note first and its canvas written right after.
  const written = () => readFileSync(join(vault, "Sketches", made), "utf8");
  await waitFor(() => written() !== "", "the handwriting page's text on disk");
  const text = written();
  assert.match(text, /^---\nlayout: canvas\n/, "a handwriting page, not a plain note");
  assert.match(text, /```korvane-ink\n/);

  // A small tree nests the open folder's children in a group with its guide.
  const child = page.locator('[role="group"].qm-tree-group [data-tree-rel="Sketches/Old.md"]');
  await child.waitFor({ timeout: 30_000 });
  const guide = await page.locator('[role="group"].qm-tree-group').first().evaluate((el) => getComputedStyle(el, "::before").width);
  assert.equal(guide, "1px");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("taking a note's card off Home from the tree can be undone", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  await rowMenu(page, "Plan.md", "Show as a card on Home");
  await page.getByText("Added card to Home").first().waitFor({ timeout: 30_000 });
  await rowMenu(page, "Plan.md", "Remove card from Home");
  const toast = page.locator(".qm-toast", { hasText: "Card removed from Home" });
  await toast.waitFor({ timeout: 30_000 });
  await toast.getByRole("button", { name: "Undo" }).click();
  await row(page, "Plan.md").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Remove card from Home", exact: true }).waitFor({ timeout: 30_000 });
  await page.keyboard.press("Escape");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("a tab draws its note's sigil, and its icon picks another one that is written to the note", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await row(page, "Plan.md").click();
  await page.locator('#qm-active-note[data-rel="Plan.md"]').waitFor({ timeout: 30_000 });
  const tab = page.getByRole("tab", { name: /Plan/ });
  await tab.getByRole("img", { name: "Compass" }).waitFor({ timeout: 30_000 });
  // The note's header draws the sigil too, never its stored value.
  await page.locator(".qm-note-header").getByRole("img", { name: "Compass" }).waitFor({ timeout: 30_000 });
  assert.equal(await page.locator(".qm-note-header").getByText("sigil:compass").count(), 0);

  await tab.getByRole("button", { name: "Select note icon" }).click();
  const picker = page.getByRole("dialog", { name: "Select note icon" });
  await picker.getByRole("button", { name: "Anchor" }).click();
  // Written as a quoted scalar, which every reader of front matter takes as the bare value.
  await waitFor(() => /^icon: "?sigil:anchor"?$/m.test(readFileSync(join(vault, "Plan.md"), "utf8")), "the new icon on disk");
  await tab.getByRole("img", { name: "Anchor" }).waitFor({ timeout: 30_000 });

  // The tab menu offers the same change.
  await tab.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Change note icon" }).click();
  await page.getByRole("dialog", { name: "Select note icon" }).waitFor({ timeout: 30_000 });
  await page.keyboard.press("Escape");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("arrow keys, Home and End move the focus between tabs", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await row(page, "Welcome.md").click();
  await page.locator('#qm-active-note[data-rel="Welcome.md"]').waitFor({ timeout: 30_000 });
  const tabs = page.getByRole("tablist", { name: "Open notes and tabs" }).getByRole("tab");
  await waitFor(async () => (await tabs.count()) >= 2, "two tabs");
  const focusedName = () => page.evaluate(() => document.activeElement?.getAttribute("data-rel"));
  await page.getByRole("tab", { name: /Welcome/ }).focus();
  await page.keyboard.press("Home");
  const first = await focusedName();
  await page.keyboard.press("ArrowRight");
  assert.notEqual(await focusedName(), first);
  await page.keyboard.press("End");
  const last = await focusedName();
  await page.keyboard.press("ArrowRight");
  assert.equal(await focusedName(), first, "ArrowRight from the last tab wraps to the first");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await focusedName(), last);
});

test("in Indonesian, Ctrl+F in the left panel opens the sidebar search, not the note's find bar", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await page.keyboard.press("Control+,");
  const select = page.getByTestId("settings-language-select");
  if (!(await select.isVisible())) await page.getByRole("button", { name: /^(General|Umum)$/ }).first().click();
  await select.selectOption("id");
  await page.keyboard.press("Escape");
  await row(page, "Plan.md").click();
  await page.locator('#qm-active-note[data-rel="Plan.md"]').waitFor({ timeout: 30_000 });
  await row(page, "Plan.md").focus();
  await page.keyboard.press("Control+f");
  const field = page.getByRole("textbox", { name: "Cari di catatanmu" });
  await field.waitFor({ timeout: 30_000 });
  await waitFor(() => field.evaluate((el) => el === document.activeElement), "the search field focused");
  assert.equal(await page.locator(".qm-find").count(), 0, "the note's find bar stays closed");
  assert.deepEqual(unexpectedProblems(problems), []);
});
