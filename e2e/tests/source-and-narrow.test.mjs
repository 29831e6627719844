import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, waitFor } from "../lib/harness.mjs";

// Switching the open note to its Markdown source and back, and narrowing the window to the touch
// layout and widening it again, with the stock Welcome note: the note stays on screen, the edits
// made on either side reach the file, and the crash screen never shows.

let vault;
const browser = useBrowser();

const editor = (page) => page.locator("#qm-active-note [contenteditable=true]").first();
const crash = (page) => page.getByRole("heading", { name: "Something went wrong" });
const welcome = () => readFileSync(join(vault, "Welcome.md"), "utf8");

async function noCrash(page, problems, when) {
  assert.equal(await crash(page).count(), 0, `no crash screen ${when}`);
  assert.deepEqual(
    problems.filter((p) => /removeChild|NotFoundError|render error/i.test(p)),
    [],
    `no render fault ${when}`,
  );
}

test("Ctrl+Alt+M shows the Markdown source and back, and edits on both sides are saved", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1400, height: 900 });
  const parent = await createVault(page, "Source");
  vault = join(parent, "Source");
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).click({ timeout: 30_000 });
  await editor(page).waitFor({ timeout: 30_000 });
  // A selection first, so that the bubble menu is up when the rich editor goes away.
  await editor(page).locator("p").first().dblclick();

  await page.keyboard.press("Control+Alt+m");
  const source = page.getByRole("textbox", { name: "Markdown source" });
  await source.waitFor({ timeout: 30_000 });
  await noCrash(page, problems, "after switching to the source");
  assert.equal(await source.inputValue(), welcome(), "the source area holds the note's text");

  await source.press("Control+End");
  await source.pressSequentially("\nWritten in the source.\n");
  await waitFor(() => welcome().includes("Written in the source."), "the source edit on disk");

  await page.keyboard.press("Control+Alt+m");
  await editor(page).getByText("Written in the source.").waitFor({ timeout: 30_000 });
  await noCrash(page, problems, "after switching back");
  await editor(page).getByText("Written in the source.").click();
  await page.keyboard.press("End");
  await page.keyboard.type(" And in the editor.");
  await waitFor(() => welcome().includes("Written in the source. And in the editor."), "the rich edit on disk");

  // Several switches in a row, as a user trying the shortcut out would.
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press("Control+Alt+m");
    await source.waitFor({ timeout: 30_000 });
    await page.keyboard.press("Control+Alt+m");
    await source.waitFor({ state: "detached", timeout: 30_000 });
  }
  await noCrash(page, problems, "after switching back and forth");
});

test("narrowing the window to the touch layout keeps the note, and widening brings the desktop back", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  // A fresh page, so that this test stands on its own.
  problems.length = 0;
  await page.goto(bridge.pageUrl);
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).click({ timeout: 30_000 });
  await editor(page).waitFor({ timeout: 30_000 });
  await editor(page).locator("p").first().dblclick();

  await page.setViewportSize({ width: 412, height: 880 });
  await page.getByRole("button", { name: "Back to notes" }).waitFor({ timeout: 30_000 });
  await editor(page).waitFor({ timeout: 30_000 });
  await noCrash(page, problems, "in the touch layout");
  await editor(page).getByText("And in the editor.").click();
  await page.keyboard.press("End");
  await page.keyboard.type(" Narrow.");
  await waitFor(() => welcome().includes("And in the editor. Narrow."), "the narrow edit on disk");

  await page.setViewportSize({ width: 1400, height: 900 });
  await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 30_000 });
  await editor(page).getByText("Narrow.").waitFor({ timeout: 30_000 });
  await noCrash(page, problems, "after widening again");

  // The source view survives the switch too.
  await page.keyboard.press("Control+Alt+m");
  await page.getByRole("textbox", { name: "Markdown source" }).waitFor({ timeout: 30_000 });
  await page.setViewportSize({ width: 412, height: 880 });
  await page.getByRole("button", { name: "Back to notes" }).waitFor({ timeout: 30_000 });
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 30_000 });
  await noCrash(page, problems, "after resizing in the source view");
});
