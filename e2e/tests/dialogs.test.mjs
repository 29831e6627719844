import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, useBrowser, waitFor, unexpectedProblems, shot } from "../lib/harness.mjs";
import { rescansSettled } from "../lib/settle.mjs";

// The dialogs the interface opens from anywhere, against the real core and a real vault: quick
// capture writes into today's note, and "Move to…" moves a note into a folder on disk.

const browser = useBrowser();

/** Every note of the vault with its text, found by walking the folder. */
function notesOf(root) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      if (name.startsWith(".")) continue;
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith(".md")) out.push({ path, text: readFileSync(path, "utf8") });
    }
  };
  walk(root);
  return out;
}

const today = () => {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return [String(d.getFullYear()), pad(d.getMonth() + 1), pad(d.getDate())];
};

test("quick capture appends a line to today's note and move-to moves a note into a folder", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  const parent = await createVault(page, "Dialogs");
  const vault = join(parent, "Dialogs");
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });

  // Quick capture, through its in-window shortcut.
  await page.locator("body").click({ position: { x: 5, y: 300 } });
  await page.keyboard.press("Control+Alt+N");
  const capture = page.getByRole("textbox", { name: "Capture a thought", exact: true });
  await capture.waitFor({ timeout: 30_000 });
  await capture.fill("[] buy milk");
  await shot(page, "quick-capture.png");
  await page.keyboard.press("Enter");
  await capture.waitFor({ state: "detached", timeout: 30_000 });
  let daily;
  await waitFor(() => (daily = notesOf(vault).find((n) => n.text.includes("- [ ] buy milk"))), "the task in today's note", 30_000);
  // The daily note of today, wherever the daily folder keeps it (a dated name or year/month folders).
  const [year, month, day] = today();
  assert.match(daily.path.replace(/\\/g, "/"), new RegExp(`${year}(-|/)${month}(-|/)${day}\\.md$`), `captured into ${daily.path}`);

  // Move to…, from the file tree's menu, into a folder made from outside.
  mkdirSync(join(vault, "Archive"));
  writeFileSync(join(vault, "Plan.md"), "# Plan\n\nSteps.\n");
  const plan = tree.getByRole("treeitem", { name: /Plan/ });
  await plan.waitFor({ timeout: 30_000 });
  await tree.getByRole("treeitem", { name: /Archive/ }).waitFor({ timeout: 30_000 });
  // The watcher may still be reporting the capture's and these writes: let the tree settle first.
  await rescansSettled();
  await plan.hover();
  await tree.getByRole("button", { name: "Actions for Plan" }).click();
  await shot(page, "entry-menu.png");
  await page.getByRole("menuitem", { name: "Move to…" }).click({ timeout: 30_000 });
  const dialog = page.getByRole("dialog", { name: "Move to — Plan" });
  await dialog.waitFor({ timeout: 30_000 });
  await dialog.getByPlaceholder("Find folder…").fill("arch");
  await shot(page, "move-to.png");
  await page.keyboard.press("Enter");
  await waitFor(() => existsSync(join(vault, "Archive", "Plan.md")) && !existsSync(join(vault, "Plan.md")), "the note to move on disk", 30_000);
  await page.getByText("Moved 'Plan' into 'Archive'").waitFor({ timeout: 30_000 });

  assert.deepEqual(unexpectedProblems(problems), []);
});
