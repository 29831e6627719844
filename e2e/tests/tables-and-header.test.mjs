import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, useBrowser, waitFor, unexpectedProblems, shot } from "../lib/harness.mjs";

// The table tools and the note header against the real core: a row added through the toolbar
// reaches the file with the rest of the note unchanged, and the header counts the note's words.

let vault;
const browser = useBrowser();

const note = "# Budget\n\nThree short words.\n\n|Item|Cost|\n|:--|--:|\n|Tea|3|\n\nLast line here.\n";
const editor = (page) => page.locator("#qm-active-note [contenteditable=true]").first();

async function openNote(page) {
  const parent = await createVault(page, "Tables");
  vault = join(parent, "Tables");
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  writeFileSync(join(vault, "Budget.md"), note);
  await tree.getByRole("treeitem", { name: /Budget/ }).click({ timeout: 30_000 });
  await editor(page).locator("table").waitFor({ timeout: 30_000 });
}

test("a row added through the table tools lands in the file", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await openNote(page);
  const header = page.locator(".qm-note-header");
  // Punctuation does not end a word, so the tight cells "|Item|Cost|" and "|Tea|3|" count one each.
  await header.getByText("9 words").waitFor({ timeout: 30_000 });
  assert.equal(await header.getByRole("heading", { level: 1 }).textContent(), "Budget");

  await editor(page).locator("td", { hasText: "Tea" }).click();
  const tools = page.getByRole("toolbar", { name: "Table" });
  await tools.waitFor({ timeout: 30_000 });
  assert.equal(await tools.getByRole("button", { name: "Insert row above" }).isDisabled(), false);
  await tools.getByRole("button", { name: "Insert row below" }).click();
  const rows = editor(page).locator("tr");
  await waitFor(async () => (await rows.count()) === 3, "the new row in the editor");
  await rows.nth(2).locator("td").first().click();
  await page.keyboard.type("Milk");

  const file = join(vault, "Budget.md");
  const expected = "# Budget\n\nThree short words.\n\n| Item | Cost |\n| :--- | ---: |\n| Tea | 3 |\n| Milk |  |\n\nLast line here.\n";
  await waitFor(() => readFileSync(file, "utf8") === expected, "the new row in the file").catch(() => {
    assert.equal(readFileSync(file, "utf8"), expected);
  });
  // Rewritten with spaces, the changed table's cells count one word each.
  await header.getByText("12 words").waitFor({ timeout: 30_000 });
  await shot(page, "table-tools.png");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("the context menu offers the table commands in a table", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await editor(page).locator("td", { hasText: "Milk" }).click({ button: "right" });
  const menu = page.getByRole("menu", { name: "Editor context menu" });
  await menu.waitFor({ timeout: 30_000 });
  assert.equal(await menu.getByRole("menuitem", { name: "Delete row" }).isDisabled(), false);
  await shot(page, "context-menu.png");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached", timeout: 30_000 });
});

test("a page style chosen in the header is stored in the note and drawn", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await page.locator(".qm-note-header").getByRole("button", { name: "Page" }).click();
  await page.getByRole("menuitemradio", { name: "Ruled" }).click();
  const file = join(vault, "Budget.md");
  await waitFor(() => readFileSync(file, "utf8").startsWith("---\npage: ruled\n---\n\n# Budget\n"), "the page style in the front matter");
  await page.locator("svg.qm-page-bg-ruled").waitFor({ timeout: 30_000 });
  await shot(page, "ruled.png");
});
