import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, useBrowser, waitFor } from "../lib/harness.mjs";

// Notes built to cost the Markdown reader minutes (lists nested by indentation, quotes and brackets
// by the hundred thousand, a paragraph of links or a table of cells by the ten thousand) open as
// their source, stay unchanged on disk, and do not hold up the next start when they are among the
// restored tabs.

let vault;
const browser = useBrowser();

const costly = {
  Quotes: ">".repeat(200_000) + " deep\n",
  Brackets: "[".repeat(200_000) + "x" + "]".repeat(200_000) + "\n",
  Wikis: "[[".repeat(100_000) + "x" + "]]".repeat(100_000) + "\n",
  Lists: Array.from({ length: 900 }, (_, i) => `${"  ".repeat(i)}- item ${i}`).join("\n") + "\n",
  Links: ("[a](b) ".repeat(20) + "\n").repeat(3_000),
  Cells: "| a | b |\n|---|---|\n" + "| 1 | 2 |\n".repeat(50_000),
};
const tree = (page) => page.getByRole("tree", { name: "File tree" });
const source = (page) => page.locator("#qm-active-note .qm-raw-block").first();
const read = (name) => readFileSync(join(vault, `${name}.md`), "utf8");

// The open tabs reach config.json a moment after they change; a restart before that restores none.
function rememberedTabs() {
  const base = join(process.env.KORVANE_E2E_WORK ?? "/tmp", "config");
  for (const dir of existsSync(base) ? readdirSync(base) : []) {
    const file = join(base, dir, "config.json");
    if (existsSync(file)) return JSON.stringify(JSON.parse(readFileSync(file, "utf8")).ui?.openTabs ?? []);
  }
  return "";
}

test("notes too costly to read open as their source, also as restored tabs", { timeout: 240_000 }, async () => {
  const { page } = browser;
  const parent = await createVault(page, "Costly");
  vault = join(parent, "Costly");
  await tree(page).getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  for (const [name, text] of Object.entries(costly)) writeFileSync(join(vault, `${name}.md`), text);

  for (const name of Object.keys(costly)) {
    await tree(page).getByRole("treeitem", { name: new RegExp(`^${name}`) }).click({ timeout: 30_000 });
    await waitFor(async () => (await page.locator("#qm-active-note").getAttribute("data-rel")) === `${name}.md`, `${name} open`, 30_000);
    await source(page).waitFor({ timeout: 30_000 });
    assert.ok((await source(page).textContent()).startsWith(costly[name].slice(0, 100)), `${name} shows its source`);
  }

  // Started again with the three among the remembered tabs: the tree and the last note show.
  await waitFor(async () => Object.keys(costly).every((name) => rememberedTabs().includes(`${name}.md`)), "the tabs remembered", 30_000);
  await page.reload();
  await tree(page).getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  await source(page).waitFor({ timeout: 30_000 });
  const active = await page.locator("#qm-active-note").getAttribute("data-rel");
  assert.ok(Object.keys(costly).some((name) => active === `${name}.md`), `a costly note is the restored active one: ${active}`);
  await page.waitForTimeout(1500);
  for (const [name, text] of Object.entries(costly)) assert.equal(read(name), text, `${name} unchanged on disk`);
});
