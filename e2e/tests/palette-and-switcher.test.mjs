import assert from "node:assert/strict";
import { existsSync, mkdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, useBrowser, unexpectedProblems, waitFor } from "../lib/harness.mjs";
import { rescansSettled } from "../lib/settle.mjs";

// The command palette and the quick switcher against the real core and a real vault: what they
// run is checked on disk and in the editor.

let vault;
const files = {
  "Plan.md": "---\ntitle: Quarterly plan\n---\n\nGoals for the quarter.\n",
  "work/project-plan.md": "# Project plan\n\nMilestones ahead.\n",
};

const browser = useBrowser(async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 900 });
  vault = join(await createVault(page, "Launcher"), "Launcher");
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  mkdirSync(join(vault, "work"));
  for (const [rel, text] of Object.entries(files)) writeFileSync(join(vault, rel), text);
  await tree.getByRole("treeitem", { name: /Plan/ }).first().waitFor({ timeout: 30_000 });
  await rescansSettled();
});

const editorText = (page) => page.locator("#qm-active-note [contenteditable=true]").first();

test("Ctrl+K opens the palette, which runs a command and finds a note by its title", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.locator("body").click({ position: { x: 5, y: 300 } });
  await page.keyboard.press("Control+K");
  const palette = page.getByRole("dialog", { name: "Command Palette" });
  const input = palette.getByRole("combobox", { name: "Search notes, tags and commands" });
  await input.waitFor();
  await waitFor(() => input.evaluate((el) => el === document.activeElement), "the palette's field to take the focus");
  assert.equal(await palette.getByRole("option").first().innerText().then((t) => t.split("\n")[0]), "New note");

  await input.fill(">new fold");
  await palette.getByRole("option", { name: /New folder/ }).waitFor();
  await input.press("Enter");
  await palette.waitFor({ state: "detached" });
  await waitFor(() => existsSync(join(vault, "New Folder")) && statSync(join(vault, "New Folder")).isDirectory(), "the new folder on disk");

  await page.getByRole("button", { name: "Search or jump to note or command" }).click();
  await palette.waitFor();
  await input.fill("quarterly");
  const row = palette.getByRole("option", { name: /^Plan/ });
  await row.waitFor();
  assert.match(await input.getAttribute("aria-activedescendant"), /^palette-opt-/);
  await row.click();
  await palette.waitFor({ state: "detached" });
  await editorText(page).getByText("Goals for the quarter.").waitFor({ timeout: 30_000 });
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("Ctrl+P lists notes by name and opens the chosen one", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.locator("body").click({ position: { x: 5, y: 300 } });
  await page.keyboard.press("Control+P");
  const switcher = page.getByRole("dialog", { name: "Quick Switcher" });
  const input = switcher.getByRole("combobox");
  await input.waitFor();
  await input.fill("plan");
  const options = switcher.getByRole("option");
  await waitFor(async () => (await options.count()) === 2, "the two plans to be listed");
  assert.deepEqual(await options.evaluateAll((els) => els.map((el) => el.id)), ["switcher-opt-Plan_md", "switcher-opt-work_project-plan_md"]);

  await input.press("ArrowDown");
  await waitFor(async () => (await input.getAttribute("aria-activedescendant")) === "switcher-opt-work_project-plan_md", "the second row to be selected");
  await input.press("Enter");
  await switcher.waitFor({ state: "detached" });
  await editorText(page).getByText("Milestones ahead.").waitFor({ timeout: 30_000 });

  await page.keyboard.press("Control+P");
  await input.fill("no such note");
  await switcher.getByText("No matching notes found.").waitFor();
  await input.press("Escape");
  await switcher.waitFor({ state: "detached" });
  assert.deepEqual(unexpectedProblems(problems), []);
});
