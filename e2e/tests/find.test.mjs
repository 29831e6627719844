import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, waitFor, shot } from "../lib/harness.mjs";

// Find and replace in the open note against the real core: the replacement reaches the file.

const browser = useBrowser();

test("replace all of a word from the find bar writes the note on disk", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  const parent = await createVault(page, "Finding");
  const notePath = join(parent, "Finding", "Welcome.md");
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).click({ timeout: 30_000 });
  const editor = page.locator("#qm-active-note [contenteditable=true]").first();
  await editor.waitFor({ timeout: 30_000 });

  const original = readFileSync(notePath, "utf8");
  const count = original.match(/\bpress\b/gi)?.length ?? 0;
  assert.ok(count >= 2, "the welcome note has the word this test replaces");

  await editor.locator("p").first().click();
  await page.keyboard.press("Control+h");
  const bar = page.getByRole("search", { name: "Find in note" });
  await bar.waitFor({ timeout: 30_000 });
  await bar.getByRole("textbox", { name: "Find" }).fill("press");
  await bar.getByRole("button", { name: "Whole word" }).click();
  await waitFor(async () => (await bar.getByRole("status").textContent()) === `1 of ${count}`, `the status "1 of ${count}"`);
  assert.equal(await page.locator(".qm-find-match").count(), count);
  await bar.getByRole("textbox", { name: "Replace with" }).fill("tap");
  await shot(page, "find-bar.png");
  await bar.getByRole("button", { name: "All", exact: true }).click();
  await waitFor(async () => (await bar.getByRole("status").textContent()) === "No results", "no matches left");

  const expected = original.replace(/\bpress\b/gi, "tap");
  const read = () => readFileSync(notePath, "utf8");
  await waitFor(() => read() === expected, "the file to hold the replacements").catch(() => {
    assert.equal(read(), expected);
  });

  await page.keyboard.press("Escape");
  await bar.waitFor({ state: "detached", timeout: 30_000 });
  assert.deepEqual(problems, []);
});
