import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, waitFor, unexpectedProblems, shot } from "../lib/harness.mjs";

// The editor's menus against the real core and a real vault: a note picked from the "[[" menu
// lands in the file as a wiki link, and a block chosen from the "/" menu lands as its Markdown.
// Screenshots go to KORVANE_E2E_SHOTS when it is set, for a person to look at.

let vault;
const browser = useBrowser();

const welcome = () => readFileSync(join(vault, "Welcome.md"), "utf8");
const editor = (page) => page.locator("#qm-active-note [contenteditable=true]").first();
async function openWelcome(page) {
  const parent = await createVault(page, "Menus");
  vault = join(parent, "Menus");
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  // A second note, written from outside: the index learns of it through the watcher.
  writeFileSync(join(vault, "Project plan.md"), "# Project plan\n\nSteps.\n");
  await tree.getByRole("treeitem", { name: /Project plan/ }).waitFor({ timeout: 30_000 });
  await tree.getByRole("treeitem", { name: /Welcome/ }).click();
  await editor(page).waitFor({ timeout: 30_000 });
  assert.ok(existsSync(join(vault, "Welcome.md")));
}

/** Puts the caret on a new empty paragraph after the one holding `text`. */
async function newLineAfter(page, text) {
  await editor(page).locator("p", { hasText: text }).first().click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
}

test("a note picked from the [[ menu is written as a wiki link", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await openWelcome(page);
  await newLineAfter(page, "This is your notes app.");
  await page.keyboard.type("See [[proj");
  const menu = page.getByRole("listbox", { name: "Link to a note" });
  const row = menu.getByRole("option", { name: /Project plan/ });
  await waitFor(async () => (await row.count()) > 0, "the note to be offered", 30_000);
  await shot(page, "wiki-suggest.png");
  await page.keyboard.press("Enter");
  await menu.waitFor({ state: "detached", timeout: 30_000 });
  await page.keyboard.type("next.");
  await waitFor(() => welcome().includes("See [[Project plan]] next."), "the link to reach the file");
  assert.ok(welcome().includes("This is your notes app."), "the paragraph before stays");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("the / menu inserts the chosen block", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await newLineAfter(page, "next.");
  await page.keyboard.type("/");
  const menu = page.getByRole("listbox", { name: "Slash commands" });
  await menu.waitFor({ timeout: 30_000 });
  assert.equal(await menu.getByRole("option").count(), 20);
  await shot(page, "slash-menu.png");
  await page.keyboard.type("quo");
  assert.equal(await menu.getByRole("option").count(), 1);
  await page.keyboard.press("Enter");
  await menu.waitFor({ state: "detached", timeout: 30_000 });
  await page.keyboard.type("Quoted words");
  await waitFor(() => welcome().includes("\n> Quoted words"), "the quote to reach the file");
  assert.ok(!welcome().includes("/quo"), "the slash and its query are gone");

  // A space right after the slash closes the menu and leaves the text as typed.
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await page.keyboard.type("/ x");
  assert.equal(await menu.count(), 0);

  // Selecting text shows the formatting bar.
  await editor(page).locator("p", { hasText: "This is your notes app." }).first().dblclick();
  await page.locator(".qm-bubble-menu").getByRole("button", { name: "Bold (Ctrl+B)" }).waitFor({ timeout: 30_000 });
  await shot(page, "bubble-menu.png");
  assert.deepEqual(unexpectedProblems(problems), []);
});
