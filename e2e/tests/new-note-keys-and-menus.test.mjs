import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, settledBox, shot, waitFor } from "../lib/harness.mjs";

// The small things a new user meets first in the editor: a new note takes the keys at once,
// Tab stays in the text, the slash menu opens at the caret, the table tools sit beside the
// table, and a note's tab outlives a visit to Home.

let vault;
const browser = useBrowser();

const editor = (page) => page.locator("#qm-active-note [contenteditable=true]").first();
// The caret lands in the body once the new note's text is loaded; the user types when it shows.
const caretInBody = (page) =>
  waitFor(() => page.evaluate(() => !!document.activeElement?.closest("#qm-active-note [contenteditable=true]")), "the caret in the new note's body");
const tree = (page) => page.getByRole("tree", { name: "File tree" });
const read = (name) => readFileSync(join(vault, name), "utf8");
const configFile = () => join(process.env.KORVANE_E2E_WORK, "config", "com.korvane.app.e2e", "config.json");

async function openFile(page, name, text) {
  writeFileSync(join(vault, `${name}.md`), text);
  await tree(page).getByRole("treeitem", { name: new RegExp(`^${name}`) }).click({ timeout: 30_000 });
  await waitFor(async () => (await page.locator("#qm-active-note").getAttribute("data-rel")) === `${name}.md`, `${name} open`);
  await editor(page).waitFor({ timeout: 30_000 });
}

test("a new note takes what the user types at once", { timeout: 90_000 }, async () => {
  const { page } = browser;
  await page.setViewportSize({ width: 1400, height: 900 });
  const parent = await createVault(page, "Keys");
  vault = join(parent, "Keys");
  await tree(page).getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });

  await page.getByRole("button", { name: /^New note/ }).first().click();
  await waitFor(async () => (await page.locator("#qm-active-note").getAttribute("data-rel")) === "Untitled.md", "the new note open");
  await caretInBody(page);
  await page.keyboard.type("First words");
  await waitFor(() => existsSync(join(vault, "Untitled.md")) && read("Untitled.md").includes("First words"), "the typed words in the new note");

  // By the shortcut as well, from wherever the focus was.
  await tree(page).getByRole("treeitem", { name: /Welcome/ }).click();
  await page.keyboard.press("Control+n");
  let second = null;
  await waitFor(async () => {
    second = await page.locator("#qm-active-note").getAttribute("data-rel");
    return /^Untitled \d+\.md$/.test(second ?? "");
  }, "the second new note open");
  await caretInBody(page);
  await page.keyboard.type("Second words");
  await waitFor(() => existsSync(join(vault, second)) && read(second).includes("Second words"), "the typed words in the second note");
});

test("a note's tab stays open, and remembered, after going Home", { timeout: 90_000 }, async () => {
  const { page } = browser;
  const tabs = page.getByRole("tablist", { name: "Open notes and tabs" });
  await tabs.getByRole("tab", { name: /^Untitled \d/ }).waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Home", exact: true }).click();
  await waitFor(async () => (await page.locator("#qm-active-note").count()) === 0, "the home view");
  await tabs.getByRole("tab", { name: /^Untitled \d/ }).waitFor({ timeout: 30_000 });
  await waitFor(() => JSON.parse(readFileSync(configFile(), "utf8")).ui.openTabs.some((rel) => /^Untitled \d+\.md$/.test(rel)), "the tab among the remembered ones");

  await tabs.getByRole("tab", { name: /^Untitled \d/ }).click();
  await editor(page).getByText("Second words").waitFor({ timeout: 30_000 });

  // Remembered across a restart of the page too.
  await page.getByRole("button", { name: "Home", exact: true }).click();
  await page.reload();
  await tabs.getByRole("tab", { name: /^Untitled \d/ }).waitFor({ timeout: 30_000 });
});

test("Tab in a paragraph stays in the editor and never changes a code block's language", { timeout: 90_000 }, async () => {
  const { page } = browser;
  await openFile(page, "Code", "Some text\n\n```js\nlet a = 1;\n```\n\nAfter.\n");
  // Closed, the picker is a button naming the language; opened, the list of languages.
  const closed = editor(page).getByRole("button", { name: "Code language" });
  const picker = editor(page).getByRole("combobox", { name: "Code language" });
  assert.equal(await closed.textContent(), "JavaScript");
  assert.equal(await page.locator("#qm-active-note select").count(), 0, "no form control until opened");

  await editor(page).getByText("Some text").click();
  await page.keyboard.press("End");
  await page.keyboard.press("Tab");
  await page.keyboard.type("p");
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("qm-prose")), true, "the focus stays in the text");
  assert.equal(await closed.textContent(), "JavaScript", "the language is unchanged");
  await waitFor(() => read("Code.md").startsWith("Some textp\n"), "the typed letter in the paragraph");
  assert.match(read("Code.md"), /```js\nlet a = 1;\n```/);

  // Tab in a list still indents the item.
  await openFile(page, "List", "- one\n- two\n");
  await editor(page).getByText("two").click();
  await page.keyboard.press("Home");
  await page.keyboard.press("Tab");
  await waitFor(() => /^- one\n\s+- two\n$/.test(read("List.md")), "the item indented under the first");

  // A language picked with the pointer hands the keys back to the code.
  await openFile(page, "Code", read("Code.md"));
  const backInText = () =>
    waitFor(() => page.evaluate(() => document.activeElement?.classList.contains("qm-prose") ?? false), "the caret back in the text after the language was picked");
  await closed.click();
  assert.equal(await picker.evaluate((el) => el === document.activeElement), true, "the opened list has the focus");
  assert.equal(await picker.inputValue(), "javascript");
  await picker.selectOption("python");
  await backInText();
  await page.keyboard.type("#");
  await waitFor(() => /```python\nlet a = 1;#\n```/.test(read("Code.md")), "the new language and the typed character in the code");

  // And with the keys: the focus opens it, an arrow picks the next language.
  await closed.focus();
  assert.equal(await picker.inputValue(), "python");
  await page.keyboard.press("ArrowDown");
  await backInText();
  await waitFor(() => /```(?!python\n)[\w-]+\nlet a = 1;#\n```/.test(read("Code.md")), "the next language in the file");
  assert.notEqual(await closed.textContent(), "Python");
});

test("the slash menu with one match opens at the caret, low in the window too", { timeout: 90_000 }, async () => {
  const { page } = browser;
  const filler = Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1}.`).join("\n\n");
  await openFile(page, "Slash", `${filler}\n`);
  const scroller = page.locator("#qm-active-note .qm-editor-scroll");

  for (const [where, fraction] of [
    ["high", 0.2],
    ["low", 0.75],
    ["at the bottom", 0.92],
  ]) {
    // Put one paragraph at the wanted height of the window and type the query at its end.
    const box = await page.evaluate(
      ({ fraction }) => {
        const scroll = document.querySelector("#qm-active-note .qm-editor-scroll");
        const paragraphs = [...scroll.querySelectorAll(".qm-prose > p")];
        const target = paragraphs[20];
        scroll.scrollTop += target.getBoundingClientRect().top - window.innerHeight * fraction;
        const r = target.getBoundingClientRect();
        return { x: r.right - 2, y: r.top + r.height / 2 };
      },
      { fraction },
    );
    await page.mouse.click(box.x, box.y);
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("/callout-tip");
    const menu = page.locator(".qm-slash-menu");
    await menu.waitFor({ timeout: 30_000 });
    assert.equal(await menu.getByRole("option").count(), 1);
    const caret = await page.evaluate(() => {
      const r = window.getSelection().getRangeAt(0).getBoundingClientRect();
      return { top: r.top, bottom: r.bottom };
    });
    const m = await menu.boundingBox();
    await shot(page, `slash-${where.replace(/ /g, "-")}.png`);
    const below = m.y - caret.bottom;
    const above = caret.top - (m.y + m.height);
    assert.ok((below >= 0 && below <= 24) || (above >= 0 && above <= 24), `${where}: the menu next to the caret (caret ${JSON.stringify(caret)}, menu ${JSON.stringify(m)})`);
    if (where !== "at the bottom") assert.ok(below >= 0, `${where}: below the caret while there is room`);
    assert.ok(m.y + m.height <= 900, `${where}: inside the window`);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+z");
    assert.ok(await scroller.isVisible());
  }
});

test("the table tools sit beside the table with named buttons, over no other block", { timeout: 90_000 }, async () => {
  const { page } = browser;
  await openFile(page, "Table", "A paragraph right above the table.\n\n| Item | Cost |\n| --- | --- |\n| Tea | 3 |\n\nBelow.\n");
  await editor(page).locator("td", { hasText: "Tea" }).click();
  const tools = page.getByRole("toolbar", { name: "Table" });
  await tools.waitFor({ timeout: 30_000 });
  await settledBox(tools);
  await shot(page, "table-tools.png");

  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const clear = async (where) => {
    const bar = await settledBox(tools);
    const table = await editor(page).locator("table").boundingBox();
    const blocks = await editor(page)
      .locator(":scope > p")
      .evaluateAll((ps) => ps.map((p) => ({ ...JSON.parse(JSON.stringify(p.getBoundingClientRect())), text: p.textContent })));
    for (const block of blocks) assert.ok(!overlaps(bar, block), `${where}: the tools over "${block.text}": ${JSON.stringify(bar)} ${JSON.stringify(block)}`);
    assert.ok(!overlaps(bar, table), `${where}: the tools beside the table, not over it`);
    return bar;
  };
  const wide = await clear("wide pane");
  assert.ok(wide.height > wide.width, "a column of buttons beside the text in a wide pane");

  // A pane with no room beside the text: the row of tools goes above the table, in room of its own.
  await page.setViewportSize({ width: 1000, height: 900 });
  await editor(page).locator("td", { hasText: "Tea" }).click();
  await tools.waitFor({ timeout: 30_000 });
  await shot(page, "table-tools-above.png");
  const above = await clear("narrow pane");
  assert.ok(above.width > above.height, "a row of buttons above the table");
  await page.setViewportSize({ width: 1400, height: 900 });

  const buttons = tools.getByRole("button");
  for (const label of ["Insert row above", "Insert row below", "Delete row", "Insert column left", "Insert column right", "Delete column", "Align column left", "Centre column", "Align column right", "Delete table"]) {
    await tools.getByRole("button", { name: label, exact: true }).waitFor();
  }
  assert.equal(await buttons.count(), 10);
  await tools.getByRole("button", { name: "Centre column", exact: true }).click();
  await waitFor(() => read("Table.md").includes(":---:"), "the centred column in the file");
});
