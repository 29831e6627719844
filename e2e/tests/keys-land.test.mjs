import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, waitFor } from "../lib/harness.mjs";
import { rescansSettled } from "../lib/settle.mjs";
import { closeEveryTab } from "../lib/tabs.mjs";

// Keys sent back to back, as a fast typist, a key repeat or a paste sends them, right after the
// shortcut or the click that moves the focus: each one lands where the user sees it, and every
// note on disk holds exactly what was typed into it and nothing else.

let vault;
const browser = useBrowser(async ({ page }) => setUp(page));

const notes = {
  "Math.md": "# Math\n\nIntro line.\n\n$$\nE = mc^2\n$$\n",
  "Sw4 target.md": "# Sw4 target\n\nTarget body.\n",
  "Second.md": "# Second\n\nSecond body.\n",
  "Code.md": "# Code\n\n```js\nconst x = 1;\n```\n",
  "Callout.md": "# Callout\n\n> [!note] Heads up\n> Inside the callout.\n",
  "Tasks.md": "# Tasks\n\n- [ ] one\n- [ ] two\n",
  "Table.md": "Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
  "Source.md": "# Title\n\nOriginal words.\n",
  "Rename.md": "Body text.\n",
  "Gone.md": "# Gone\n\nKept body.\n",
  "Search.md": "# Search\n\nOn 2026-12-17 the to-do and the e-mail list.\n",
};
// What every note on disk must hold, byte for byte; tests change it as they type.
const expected = new Map();

function filesOnDisk(dir = vault) {
  const out = new Map();
  for (const name of readdirSync(dir)) {
    if (name.startsWith(".")) continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      if (name === "attachments") continue;
      for (const [rel, text] of filesOnDisk(path)) out.set(rel, text);
    } else if (name.endsWith(".md")) out.set(relative(vault, path), readFileSync(path, "utf8"));
  }
  return out;
}

async function vaultHoldsExactly(what) {
  // Autosave follows the last key by a moment; then nothing else may have changed.
  await waitFor(() => JSON.stringify([...filesOnDisk()].sort()) === JSON.stringify([...expected].sort()), what, 30_000).catch(() => {});
  assert.deepEqual(Object.fromEntries([...filesOnDisk()].sort()), Object.fromEntries([...expected].sort()), what);
}

const editor = (page) => page.locator("#qm-active-note .ProseMirror").first();
const crash = (page) => page.getByRole("heading", { name: "Something went wrong" });

/** A fresh page, and what is on disk now as the notes' expected text: each test stands on its own. */
async function fresh(page) {
  await page.goto(bridge.pageUrl);
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: "Sw4 target" }).waitFor({ timeout: 30_000 });
  expected.clear();
  for (const [rel, text] of filesOnDisk()) expected.set(rel, text);
}

const current = (rel) => readFileSync(join(vault, rel), "utf8");

/** Selects the note's formula as a block: the first letter typed into the note would replace it. */
async function selectFormula(page) {
  await page.evaluate(() => {
    const ed = document.querySelector("#qm-active-note .ProseMirror").editor;
    let at = -1;
    ed.state.doc.forEach((node, offset) => node.type.name === "mathBlock" && (at = offset));
    ed.chain().focus().setNodeSelection(at).run();
  });
}

async function openFromTree(page, rel) {
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: rel.replace(/\.md$/, "") }).first().click();
  await page.locator(`#qm-active-note[data-rel="${rel}"] .ProseMirror`).waitFor({ timeout: 30_000 });
}

async function setUp(page) {
  await page.setViewportSize({ width: 1400, height: 900 });
  const parent = await createVault(page, "Keys");
  vault = join(parent, "Keys");
  await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 30_000 });
  for (const [rel, text] of Object.entries(notes)) writeFileSync(join(vault, rel), text);
  await rescansSettled();
  await page.goto(bridge.pageUrl);
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: "Sw4 target" }).waitFor({ timeout: 30_000 });
  for (const [rel, text] of filesOnDisk()) expected.set(rel, text);
}

test("a hyphenated search from the left panel highlights its hits and does not crash", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await openFromTree(page, "Search.md");
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: "Search" }).first().focus();
  await page.keyboard.press("Control+f");
  await page.keyboard.type("2026-12-17");
  const results = page.locator(".qm-search-results");
  await results.locator("mark.qm-search-mark", { hasText: "2026-12-17" }).first().waitFor({ timeout: 30_000 });
  for (const query of ["a-b/c(d)[e]{f}*+?.^$|\\", "to-do", "e-mail"]) {
    await page.getByRole("textbox", { name: "Search your notes" }).fill(query);
    await page.waitForTimeout(300);
    assert.equal(await crash(page).count(), 0, `no crash screen for ${query}`);
  }
  await results.locator("mark.qm-search-mark", { hasText: "e-mail" }).first().waitFor({ timeout: 30_000 });
  await page.getByRole("textbox", { name: "Search your notes" }).press("Escape");
  await vaultHoldsExactly("searching changes no note");
});

test("keys typed right after Ctrl+P go to the switcher and, after Enter, into the note it opens", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await openFromTree(page, "Math.md");
  await editor(page).locator(".qm-math-block").waitFor({ timeout: 30_000 });
  await selectFormula(page);
  await page.keyboard.press("Control+p");
  await page.keyboard.type("Sw4");
  await page.keyboard.press("Enter");
  await page.keyboard.type(" more text");
  await page.locator('#qm-active-note[data-rel="Sw4 target.md"]').waitFor({ timeout: 30_000 });
  expected.set("Sw4 target.md", "# Sw4 target\n\nTarget body. more text\n");
  await vaultHoldsExactly("the switcher's keys went to the switcher, the rest into the note it opened");
  assert.equal(await crash(page).count(), 0);
});

test("keys typed right after Ctrl+K go to the palette, not to a selected formula", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await openFromTree(page, "Math.md");
  await selectFormula(page);
  // A busy machine, where the palette takes a moment to draw its field.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 6 });
  await page.keyboard.press("Control+k");
  await page.keyboard.type("Sw4 target");
  const field = page.getByRole("combobox", { name: "Search notes, tags and commands" });
  await waitFor(async () => (await field.count()) > 0 && (await field.inputValue()) === "Sw4 target", "the palette's field holds every key").finally(() =>
    cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 }),
  );
  await page.keyboard.press("Escape");
  await field.waitFor({ state: "detached", timeout: 30_000 });
  await editor(page).locator(".qm-math-block").waitFor({ timeout: 30_000 });
  await vaultHoldsExactly("the formula is untouched");
});

test("keys typed right after Ctrl+Shift+Tab go into the tab it shows", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  // The tabs stand in the order opened: Sw4 target comes just before Second.
  await openFromTree(page, "Math.md");
  await openFromTree(page, "Sw4 target.md");
  const target = current("Sw4 target.md");
  await editor(page).locator("p").last().click();
  await page.keyboard.press("End");
  await openFromTree(page, "Second.md");
  await editor(page).locator("p").last().click();
  await page.keyboard.press("End");
  await page.keyboard.press("Control+Shift+Tab");
  await page.keyboard.type(" tabbed");
  await page.locator('#qm-active-note[data-rel="Sw4 target.md"]').waitFor({ timeout: 30_000 });
  expected.set("Sw4 target.md", target.replace(/\n$/, " tabbed\n"));
  await vaultHoldsExactly("the keys went into the tab shown, where its caret was left");
  // After a pause too: the note shown has the focus.
  await page.keyboard.press("Control+Tab");
  await page.locator('#qm-active-note[data-rel="Second.md"]').waitFor({ timeout: 30_000 });
  await page.waitForTimeout(300);
  await page.keyboard.type("!");
  expected.set("Second.md", `${notes["Second.md"].trimEnd()}!\n`);
  await vaultHoldsExactly("the key typed after a pause went into the tab shown");
});

test("keys typed right after Ctrl+Tab back to a note left with its caret at the start go into its first line shown", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await closeEveryTab(page);
  // Opened from the tree and never clicked: its caret stays at the start, in the title heading the
  // note's header stands for and the editor hides.
  await openFromTree(page, "Second.md");
  const second = current("Second.md");
  await openFromTree(page, "Sw4 target.md");
  await editor(page).locator("p").last().click();
  await page.keyboard.press("Control+Shift+Tab");
  await page.keyboard.type("AT ");
  await page.locator('#qm-active-note[data-rel="Second.md"]').waitFor({ timeout: 30_000 });
  expected.set("Second.md", second.replace("\n\n", "\n\nAT "));
  await vaultHoldsExactly("the keys went where the caret is shown, before the body's first word");
  await page.keyboard.press("Control+Tab");
  await page.keyboard.press("Control+Shift+Tab");
  await page.keyboard.type("AGAIN ");
  expected.set("Second.md", second.replace("\n\n", "\n\nAT AGAIN "));
  await vaultHoldsExactly("and again after a round trip through the tabs");
});

test("a click below a final code block, callout or task list types into a new paragraph", { timeout: 90_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  for (const rel of ["Code.md", "Callout.md", "Tasks.md"]) {
    await openFromTree(page, rel);
    const box = await editor(page).evaluate((el) => {
      const r = el.lastElementChild.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.bottom + 6 };
    });
    await page.mouse.click(box.x, box.y);
    await page.keyboard.type("BELOW");
    expected.set(rel, `${notes[rel]}\nBELOW\n`);
    await vaultHoldsExactly(`the text typed below the last block of ${rel} is a paragraph of its own`);
  }
});

test("Ctrl+End inside a final table goes after the table", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await openFromTree(page, "Table.md");
  await editor(page).locator("td", { hasText: "1" }).click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("ZZEND");
  expected.set("Table.md", `${notes["Table.md"]}\nZZEND\n`);
  await vaultHoldsExactly("the text typed after Ctrl+End stands after the table");
});

test("after renaming from the title and Enter, the keys go into the note", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await openFromTree(page, "Rename.md");
  await page.getByRole("button", { name: "Rename (Click to rename note)" }).click();
  await page.keyboard.press("Control+a");
  await page.keyboard.type("Renamed");
  await page.keyboard.press("Enter");
  await page.keyboard.type(" AFTER");
  await page.locator('#qm-active-note[data-rel="Renamed.md"]').waitFor({ timeout: 30_000 });
  expected.delete("Rename.md");
  expected.set("Renamed.md", "Body text. AFTER\n");
  await vaultHoldsExactly("the renamed note holds the keys typed after Enter");
});

test("Ctrl+Alt+M keeps the caret in the source and back, and loses no key", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await openFromTree(page, "Source.md");
  await editor(page).getByText("Original words.").click();
  await page.keyboard.press("Home");
  for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Control+Alt+m");
  await page.keyboard.type("SRC");
  await page.getByRole("textbox", { name: "Markdown source" }).waitFor({ timeout: 30_000 });
  expected.set("Source.md", "# Title\n\nOrigSRCinal words.\n");
  await vaultHoldsExactly("the keys typed after the switch stand at the caret in the source");
  await page.keyboard.press("Control+Alt+m");
  await page.keyboard.type("BACK");
  await page.getByRole("textbox", { name: "Markdown source" }).waitFor({ state: "detached", timeout: 30_000 });
  expected.set("Source.md", "# Title\n\nOrigSRCBACKinal words.\n");
  await vaultHoldsExactly("the keys typed after switching back stand at the caret in the rich editor");
});

test("Close on a note deleted on disk asks before throwing its unsaved text away", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await openFromTree(page, "Gone.md");
  await editor(page).getByText("Kept body.").click();
  await page.keyboard.press("End");
  await page.keyboard.type(" unsaved words");
  rmSync(join(vault, "Gone.md"));
  const bar = page.getByRole("alert").filter({ hasText: "This note was deleted or moved on disk" });
  await bar.waitFor({ timeout: 30_000 });
  await bar.getByRole("button", { name: "Close" }).click();
  const ask = page.getByRole("dialog", { name: "Close without your unsaved text?" });
  await ask.waitFor({ timeout: 30_000 });
  await ask.getByRole("button", { name: "Keep editing" }).click();
  await editor(page).getByText("Kept body. unsaved words").waitFor({ timeout: 30_000 });
  await bar.getByRole("button", { name: "Recreate file" }).click();
  expected.set("Gone.md", "# Gone\n\nKept body. unsaved words\n");
  await vaultHoldsExactly("the text typed before the file went is on disk again");
});

test("with the Preferences open as a tab, a note clicked in the file tree is shown", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await openFromTree(page, "Second.md");
  await page.keyboard.press("Control+,");
  await page.getByRole("tab", { name: /Preferences/ }).waitFor({ timeout: 30_000 });
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: "Second" }).first().click();
  await page.locator('#qm-active-note[data-rel="Second.md"] .ProseMirror').waitFor({ state: "visible", timeout: 30_000 });
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: "Sw4 target" }).first().click();
  await page.locator('#qm-active-note[data-rel="Sw4 target.md"] .ProseMirror').waitFor({ state: "visible", timeout: 30_000 });
});

test("the Welcome note's card on Home keeps the blanks around bold words", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await fresh(page);
  await openFromTree(page, "Welcome.md");
  await page.getByRole("tab", { name: /Welcome/ }).first().click({ button: "right" });
  await page.getByRole("menuitem", { name: "Show as a card on Home" }).click();
  const home = await closeEveryTab(page);
  // The first preview on Home that shows the Welcome note's opening words.
  const line = home.locator(".qm-preview-p", { hasText: /To begin/ }).first();
  await line.waitFor({ state: "attached", timeout: 30_000 });
  assert.match(await line.innerText(), /press New note on Home/);
  assert.ok(existsSync(join(vault, "Welcome.md")));
});
