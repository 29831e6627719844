import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, waitFor, unexpectedProblems } from "../lib/harness.mjs";
import { rescansSettled } from "../lib/settle.mjs";

// Moving and deleting a multiple selection of the file tree against the real core: one move
// and one delete for the whole selection, and the vault folder shows the result.

let vault;
const browser = useBrowser();

const tree = (page) => page.getByRole("tree", { name: "File tree" });
const row = (page, rel) => tree(page).locator(`[data-tree-rel="${rel}"]`);

async function openVault(page) {
  const parent = await createVault(page, "Entries");
  vault = join(parent, "Entries");
  await row(page, "Welcome.md").waitFor({ timeout: 30_000 });
  // Made by another program: the watcher brings them into the tree.
  mkdirSync(join(vault, "Archive"));
  writeFileSync(join(vault, "Alpha.md"), "# Alpha\n");
  writeFileSync(join(vault, "Beta.md"), "# Beta\n");
  await row(page, "Beta.md").waitFor({ timeout: 30_000 });
  await row(page, "Archive").waitFor({ timeout: 30_000 });
  // Rows the watcher's late scans still add would move the ones a drag aims at.
  await rescansSettled();
}

async function dragOnto(page, from, to) {
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + 20, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + 30, a.y + a.height / 2 + 8, { steps: 3 });
  await page.mouse.move(b.x + 30, b.y + b.height / 2, { steps: 8 });
  // Dropped once the tree shows where the drop would go.
  await page.locator(".qm-tree-row.is-drop-dest, .qm-tree-row.is-drop-invalid").first().waitFor({ timeout: 30_000 });
  await page.mouse.up();
}

test("two selected notes move into a folder together, then go to the trash together", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await openVault(page);

  await row(page, "Alpha.md").click();
  await row(page, "Beta.md").click({ modifiers: ["Control"] });
  assert.equal(await tree(page).locator("[aria-selected=true]").count(), 2);
  await dragOnto(page, row(page, "Beta.md"), row(page, "Archive"));

  await page.getByText("Moved 2 items into 'Archive'").waitFor({ timeout: 30_000 });
  await waitFor(() => existsSync(join(vault, "Archive", "Alpha.md")) && existsSync(join(vault, "Archive", "Beta.md")), "both notes on disk in Archive");
  assert.ok(!existsSync(join(vault, "Alpha.md")) && !existsSync(join(vault, "Beta.md")));
  await row(page, "Archive/Alpha.md").waitFor({ timeout: 30_000 });
  await row(page, "Archive/Beta.md").waitFor({ timeout: 30_000 });
  assert.equal(await row(page, "Alpha.md").count(), 0);

  await row(page, "Archive/Alpha.md").click();
  await row(page, "Archive/Beta.md").click({ modifiers: ["Control"] });
  await page.keyboard.press("Delete");
  const dialog = page.getByRole("dialog", { name: "Delete 2 items?" });
  await dialog.waitFor({ timeout: 30_000 });
  await dialog.getByRole("button", { name: "Delete 2 items" }).click();
  await page.getByText("Deleted 2 items").waitFor({ timeout: 30_000 });
  await row(page, "Archive/Alpha.md").waitFor({ state: "detached", timeout: 30_000 });
  await row(page, "Archive/Beta.md").waitFor({ state: "detached", timeout: 30_000 });
  assert.ok(!existsSync(join(vault, "Archive", "Alpha.md")) && !existsSync(join(vault, "Archive", "Beta.md")));
  assert.ok(existsSync(join(vault, "Archive")), "the folder itself stays");

  const calls = (await bridge.calls()).map((c) => c.cmd);
  assert.equal(calls.filter((c) => c === "entry_move_many").length, 1);
  assert.equal(calls.filter((c) => c === "entry_delete_many").length, 1);
  assert.ok(!calls.includes("entry_move") && !calls.includes("entry_delete"));
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("a row's menu opens on a right click and stays open while the tree is scanned again", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await row(page, "Welcome.md").click({ button: "right" });
  const menu = page.getByRole("menu", { name: /Welcome/ });
  await menu.waitFor({ timeout: 30_000 });
  // Another program adds a note: the tree is scanned again, the menu's entry is still there.
  writeFileSync(join(vault, "Gamma.md"), "# Gamma\n");
  await row(page, "Gamma.md").waitFor({ timeout: 30_000 });
  await rescansSettled();
  assert.equal(await menu.count(), 1);
  await page.keyboard.press("Escape");
});
