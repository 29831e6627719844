import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, waitFor, unexpectedProblems, shot } from "../lib/harness.mjs";
import { rescansSettled } from "../lib/settle.mjs";

// The task hub, the editor's task button, Recently deleted and version history against the real
// core and a real vault: every change they make is checked on disk.

let vault;
let tree;
const files = {
  "Plans.md": "# Plans\n\n- [ ] Call Ann #work\n- [ ] Buy milk\n",
  "Draft.md": "# Draft\n\nFirst words.\n",
  "Old.md": "# Old\n\nKeep me.\n",
  "Gone.md": "# Gone\n\nBye.\n",
};

// One vault for the file, made from outside once it is open.
const browser = useBrowser(async ({ page }) => {
  vault = join(await createVault(page, "Panels"), "Panels");
  tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  for (const [rel, text] of Object.entries(files)) writeFileSync(join(vault, rel), text);
  for (const rel of Object.keys(files)) await tree.getByRole("treeitem", { name: new RegExp(rel.replace(/\.md$/, "")) }).waitFor({ timeout: 30_000 });
  await rescansSettled();
});

const dayKey = (offset) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

/** The hub's counter as numbers. */
async function counts(hub) {
  const text = await hub.getByText(/\d+ pending · \d+ done/).innerText();
  const [, pending, done] = /(\d+) pending · (\d+) done/.exec(text);
  return [Number(pending), Number(done)];
}

test("the task hub completes and dates tasks, and the editor's task button tags one", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  const plans = () => readFileSync(join(vault, "Plans.md"), "utf8");

  await page.locator("body").click({ position: { x: 5, y: 300 } });
  await page.keyboard.press("Control+Shift+T");
  const hub = page.getByRole("dialog", { name: "All Tasks" });
  const ann = hub.getByRole("checkbox", { name: "Mark task 'Call Ann' as complete" });
  await ann.waitFor({ timeout: 30_000 });
  const [pending, done] = await counts(hub);
  await ann.click();
  await waitFor(() => plans().includes("- [x] Call Ann #work"), "the task ticked on disk");
  await hub.getByText(`${pending - 1} pending · ${done + 1} done`).waitFor({ timeout: 30_000 });

  const tomorrow = dayKey(1);
  await hub.locator("[data-task-id]", { hasText: "Buy milk" }).getByRole("button", { name: "Set date, time and tags" }).click();
  const meta = page.getByRole("dialog", { name: "Task date and tags" });
  await meta.getByRole("button", { name: "Tomorrow" }).click();
  await shot(page, "task-meta-popover.png");
  await meta.getByRole("button", { name: "Save" }).click();
  await meta.waitFor({ state: "detached", timeout: 30_000 });
  await waitFor(() => plans().includes(`Buy milk @${tomorrow}`) || plans().includes(`Buy milk due:${tomorrow}`), "the due date on disk");
  await hub.getByText("Due tomorrow").waitFor({ timeout: 30_000 });
  await shot(page, "task-hub.png");

  // The group's head opens the note; the caret in a task shows the floating button.
  await hub.getByRole("button", { name: /Plans/ }).first().click();
  await hub.waitFor({ state: "detached", timeout: 30_000 });
  const editor = page.locator("#qm-active-note [contenteditable=true]").first();
  await editor.getByText("Buy milk").click();
  const float = page.locator(".qm-taskmeta-float");
  await float.click();
  const live = page.getByRole("dialog", { name: "Task date and tags" });
  await live.getByRole("button", { name: "Tomorrow", pressed: true }).waitFor({ timeout: 30_000 });
  await live.getByRole("textbox", { name: "Add a tag" }).fill("#Home");
  await live.getByRole("button", { name: "Save" }).click();
  await live.waitFor({ state: "detached", timeout: 30_000 });
  await waitFor(() => /- \[ \] Buy milk \S+ #home\n/.test(plans()), "the tag written into the line on disk", 30_000);
  assert.match(plans(), /- \[x\] Call Ann #work\n/);
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("version history shows what a restore would change and writes the old text back", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  const draft = () => readFileSync(join(vault, "Draft.md"), "utf8");
  await tree.getByRole("treeitem", { name: /Draft/ }).click();
  const editor = page.locator("#qm-active-note [contenteditable=true]").first();
  await editor.getByText("First words.").click();
  await page.keyboard.press("End");
  await page.keyboard.type(" Typed here.");
  await waitFor(() => draft().includes("First words. Typed here."), "the autosave on disk", 30_000);
  await waitFor(async () => (await bridge.calls()).some((c) => c.cmd === "history_push" && c.args.content.includes("Typed here.")), "the snapshot of the save");

  writeFileSync(join(vault, "Draft.md"), "# Draft\n\nRewritten outside.\n");
  await editor.getByText("Rewritten outside.").waitFor({ timeout: 30_000 });
  await rescansSettled();

  await page.getByRole("button", { name: "Version History" }).click();
  const dialog = page.getByRole("dialog", { name: "Version History" });
  await dialog.getByText("First words. Typed here.").click();
  await dialog.getByText("Restoring this version would add 1 and remove 1 lines.").waitFor({ timeout: 30_000 });
  await dialog.getByText("- Rewritten outside.").waitFor();
  await shot(page, "version-history.png");
  // The note as it was before its first edit is kept too, with a Restore of its own.
  await dialog.locator(".qm-history-card", { hasText: "First words. Typed here." }).getByRole("button", { name: "Restore", exact: true }).click();
  await page.getByRole("dialog", { name: "Restore Version?" }).getByRole("button", { name: "Restore Version" }).click();
  await page.getByText("Restored previous version").waitFor({ timeout: 30_000 });
  await waitFor(() => draft() === "# Draft\n\nFirst words. Typed here.\n", "the old text back on disk");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("Recently deleted puts a note back where the core chose and empties the rest", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  for (const name of ["Old", "Gone"]) {
    await tree.getByRole("treeitem", { name: new RegExp(name) }).click();
    await page.keyboard.press("Delete");
    const confirm = page.getByRole("dialog", { name: `Delete “${name}”?` });
    await confirm.getByRole("button", { name: "Delete", exact: true }).click();
    await tree.getByRole("treeitem", { name: new RegExp(name) }).waitFor({ state: "detached", timeout: 30_000 });
  }
  assert.ok(!existsSync(join(vault, "Old.md")) && existsSync(join(vault, ".trash", "index.json")));

  // The narrow layout's notes page is where the trash opens from.
  await page.setViewportSize({ width: 412, height: 880 });
  await page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: "Notes" }).click();
  await page.getByRole("button", { name: /Recently deleted/ }).click();
  const trash = page.getByRole("dialog", { name: "Recently deleted" });
  await trash.getByText("2 items").waitFor({ timeout: 30_000 });
  await trash.getByPlaceholder("Search deleted notes and folders…").fill("old");
  await shot(page, "recently-deleted.png");
  await trash.locator("[data-trash-id]", { hasText: "Old" }).getByRole("button", { name: "Restore" }).click();
  await page.getByText("Restored 'Old'").waitFor({ timeout: 30_000 });
  assert.equal(readFileSync(join(vault, "Old.md"), "utf8"), "# Old\n\nKeep me.\n");
  await trash.getByText("1 item", { exact: true }).waitFor({ timeout: 30_000 });

  await trash.getByRole("button", { name: "Delete all" }).click();
  const sure = page.getByRole("dialog", { name: "Delete everything here for good?" });
  await sure.getByText("Permanently delete all 1 item? This cannot be undone.").waitFor();
  await sure.getByRole("button", { name: "Delete all" }).click();
  // The filter still holds "old": the whole trash went, not only the rows it shows.
  await trash.getByText("0 items").waitFor({ timeout: 30_000 });
  await trash.getByText("No matching deleted items.").waitFor();
  await trash.getByPlaceholder("Search deleted notes and folders…").fill("");
  await trash.getByText("Nothing recently deleted.").waitFor();
  const index = JSON.parse(readFileSync(join(vault, ".trash", "index.json"), "utf8"));
  assert.equal((index.items ?? index).length, 0);
  assert.ok(!existsSync(join(vault, "Gone.md")));
  assert.deepEqual(unexpectedProblems(problems), []);
});
