import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, settledBox, useBrowser, waitFor } from "../lib/harness.mjs";

// The application as a new user first meets it, against the real core and a real vault: no
// control that does nothing, a tag that lists its notes and gives the tree back, and the tree's row menu drawn at
// the pointer, whole, and with a Rename that renames.

let vault;
const browser = useBrowser();

const tree = (page) => page.getByRole("tree", { name: "File tree" });
const row = (page, rel) => tree(page).locator(`[data-tree-rel="${rel}"]`);
const problemsOf = (problems) => problems.filter((p) => !/is not available in this build/.test(p));

test("a new vault shows no control whose view is not built, and no placeholder text", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1400, height: 900 });
  const parent = await createVault(page, "Newcomer");
  vault = join(parent, "Newcomer");
  await row(page, "Welcome.md").waitFor({ timeout: 30_000 });
  writeFileSync(join(vault, "Tagged.md"), "# Tagged\n\nAbout #idea things.\n");
  await row(page, "Tagged.md").waitFor({ timeout: 30_000 });

  assert.equal(await page.getByText(/appears here once its panel is built/).count(), 0);

  await row(page, "Welcome.md").click();
  await page.locator("#qm-active-note [contenteditable=true]").first().waitFor({ timeout: 30_000 });
  assert.equal(await page.getByText(/appears here once its panel is built/).count(), 0);

  const before = await page.locator("[role=dialog]").count();
  await row(page, "Welcome.md").focus();
  // Ctrl+F outside the note opens the files panel's search field; Escape puts it away again.
  await page.keyboard.press("Control+F");
  const field = page.getByRole("textbox", { name: "Search your notes" });
  await waitFor(() => field.evaluate((el) => el === document.activeElement).catch(() => false), "the search field to take the focus");
  assert.equal(await page.locator("[role=dialog]").count(), before);
  await field.press("Escape");
  await field.waitFor({ state: "detached", timeout: 30_000 });
  await row(page, "Welcome.md").waitFor();
  assert.deepEqual(problemsOf(problems), []);
});

test("a tag in the Tags panel lists its notes, and choosing it again brings the whole tree back", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  const tags = page.getByRole("region", { name: "Tags" });
  const idea = tags.getByRole("button", { name: /idea/ });
  await idea.waitFor({ timeout: 30_000 });
  await idea.click();
  await page.locator(".qm-search-group", { hasText: "Tagged" }).waitFor({ timeout: 30_000 });
  await idea.click();
  await row(page, "Welcome.md").waitFor({ timeout: 30_000 });
  assert.ok(await row(page, "Tagged.md").isVisible(), "the tree shows every note again");
  assert.deepEqual(problemsOf(problems), []);
});

test("the row menu opens at the pointer, whole and without a scrollbar, and its Rename renames", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  const target = row(page, "Tagged.md");
  const box = await target.boundingBox();
  const x = box.x + box.width - 20;
  const y = box.y + box.height / 2;
  await page.mouse.click(x, y, { button: "right" });
  const menu = page.getByRole("menu", { name: "Actions for Tagged.md" });
  await menu.waitFor({ timeout: 30_000 });
  const place = await menu.boundingBox();
  assert.ok(Math.abs(place.x - x) <= 2 && Math.abs(place.y - y) <= 2, `menu at ${place.x},${place.y}, pointer at ${x},${y}`);
  // Not cut at the panel's edge: the item at the menu's right edge is what the page shows there.
  const hit = await page.evaluate(({ px, py }) => document.elementFromPoint(px, py)?.closest("[role=menu]") !== null, {
    px: place.x + place.width - 6,
    py: place.y + place.height / 2,
  });
  assert.ok(hit, "the menu's right part is drawn over the page");
  const scrolls = await page.evaluate(() =>
    [document.scrollingElement, ...document.querySelectorAll(".qm-panel *")]
      .filter((el) => el.scrollWidth > el.clientWidth + 1 && (el === document.scrollingElement || /auto|scroll/.test(getComputedStyle(el).overflowX)))
      .map((el) => el.className || el.tagName),
  );
  assert.deepEqual(scrolls, [], "no horizontal scrolling in the page or the side panel");

  await menu.getByRole("menuitem", { name: "Rename" }).click();
  const field = target.locator("input");
  await field.waitFor({ timeout: 30_000 });
  await waitFor(() => field.evaluate((el) => el === document.activeElement), "the rename field focused");
  await page.keyboard.type("Renamed");
  await page.keyboard.press("Enter");
  await waitFor(() => existsSync(join(vault, "Renamed.md")) && !existsSync(join(vault, "Tagged.md")), "the note renamed on disk");
  await row(page, "Renamed.md").waitFor({ timeout: 30_000 });
  assert.deepEqual(problemsOf(problems), []);
});

test("a menu at the window's bottom right corner stays inside the window", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await page.setViewportSize({ width: 900, height: 500 });
  const files = page.locator("[data-tree-scroll-container=true]");
  // Aimed once the panel has its size in the smaller window.
  const box = await settledBox(files);
  await page.mouse.click(box.x + box.width - 12, box.y + box.height - 4, { button: "right" });
  const menu = page.getByRole("menu", { name: "Folder panel actions" });
  await menu.waitFor({ timeout: 30_000 });
  const place = await menu.boundingBox();
  assert.ok(place.x + place.width <= 900 - 8 + 1 && place.y + place.height <= 500 - 8 + 1, JSON.stringify(place));
  await page.keyboard.press("Escape");
  await page.setViewportSize({ width: 1400, height: 900 });
});

test("after making a folder from the panel menu, the first row is not under the section's header", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  const files = page.locator("[data-tree-scroll-container=true]");
  // The window was just made large again: aim once the panel has its new size.
  const box = await settledBox(files);
  await page.mouse.click(box.x + 40, box.y + box.height - 20, { button: "right" });
  await page.getByRole("menuitem", { name: "New folder at root" }).click();
  const field = tree(page).locator("input");
  await field.waitFor({ timeout: 30_000 });
  // The field takes the focus a moment after it is drawn; a user types once the caret is in it.
  await waitFor(() => field.evaluate((el) => el === document.activeElement), "the new folder's name field focused");
  await page.keyboard.type("Projects");
  await page.keyboard.press("Enter");
  await row(page, "Projects").waitFor({ timeout: 30_000 });
  const firstRowClear = async () => {
    const header = await page.locator(".qm-section", { has: files }).locator(".qm-section__header").boundingBox();
    const first = await tree(page).locator("[role=treeitem]").first().boundingBox();
    assert.ok(first.y >= header.y + header.height - 1, `first row at ${first.y}, header ends at ${header.y + header.height}`);
  };
  await firstRowClear();
  assert.ok(existsSync(join(vault, "Projects")));
  // The same through the shortcut, with the focus in the tree.
  await row(page, "Projects").click();
  await page.keyboard.press("Control+Shift+N");
  await row(page, "New Folder").waitFor({ timeout: 30_000 });
  // The new row is scrolled to; the check is made once that is over.
  await settledBox(tree(page).locator("[role=treeitem]").first());
  if (process.env.KORVANE_SHOTS) await page.screenshot({ path: join(process.env.KORVANE_SHOTS, "new-folder.png") });
  await firstRowClear();
  assert.deepEqual(problemsOf(problems), []);
});
