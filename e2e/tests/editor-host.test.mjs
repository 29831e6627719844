import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, waitFor, unexpectedProblems, shot } from "../lib/harness.mjs";

// What the editor gets from the application in a plain browser on the bridge: its own context
// menu at once in place of the browser's, the handwriting page with its page style and ruled
// background, and the real emoji picker for a template's icon.

let vault;
const browser = useBrowser();

const editor = (page) => page.locator("#qm-active-note [contenteditable=true]").first();
const canvasNote = `---\nlayout: canvas\n---\n\n# Sketch\n\n\`\`\`korvane-ink\n{"v":1,"w":800,"h":1200,"s":[]}\n\`\`\`\n`;

test("a right-click in the note opens the editor's menu at once and keeps the browser's away", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  const parent = await createVault(page, "Host");
  vault = join(parent, "Host");
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).click({ timeout: 30_000 });
  await editor(page).waitFor({ timeout: 30_000 });
  await page.evaluate(() => {
    window.__menuEvents = [];
    // Whether the browser's menu was held back, and whether the editor's was there right after
    // the event, before any wait for a desktop host's spelling menu could have ended.
    // The editor stops the event, so it is watched on its way down and read once it is over.
    window.addEventListener(
      "contextmenu",
      (e) => setTimeout(() => window.__menuEvents.push([e.defaultPrevented, document.querySelector('[role="menu"][aria-label="Editor context menu"]') !== null]), 0),
      true,
    );
  });

  await editor(page).locator("p").first().click({ button: "right" });
  const menu = page.getByRole("menu", { name: "Editor context menu" });
  await menu.waitFor({ timeout: 30_000 });
  assert.deepEqual(await page.evaluate(() => window.__menuEvents), [[true, true]]);
  // Nothing asked for a native menu, so a stray one is neither acknowledged nor answered.
  await bridge.emit("native-context-menu", { requestId: "cm_9", x: 0, y: 0, suggestions: [{ id: 1, label: "Stray" }] });
  // Events reach the page in order: once a later one has shown its toast, the stray one was handled.
  await bridge.emit("vault-watch-error", "marker after the stray menu");
  await page.getByText("marker after the stray menu", { exact: false }).waitFor({ timeout: 30_000 });
  assert.equal(await menu.getByRole("menuitem", { name: "Stray" }).count(), 0);
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached", timeout: 30_000 });
  assert.deepEqual((await bridge.calls()).filter((c) => c.cmd.startsWith("context_menu_")), []);
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("the handwriting page has its page style and background, and the header switches back to it", { timeout: 90_000 }, async () => {
  const { page } = browser;
  const file = join(vault, "Sketch.md");
  writeFileSync(file, canvasNote);
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Sketch/ }).click({ timeout: 30_000 });
  const drawing = page.locator(".qm-ink-page");
  await drawing.waitFor({ timeout: 30_000 });

  await drawing.getByRole("button", { name: "Plain" }).click();
  await page.getByRole("menuitemradio", { name: "Ruled" }).click();
  await waitFor(() => readFileSync(file, "utf8").startsWith("---\nlayout: canvas\npage: ruled\n---\n"), "the page style in the front matter");
  await drawing.locator(".qm-ink-page__sheet svg.qm-page-bg-ruled").waitFor({ timeout: 30_000 });
  await drawing.getByRole("button", { name: "Ruled" }).waitFor({ timeout: 30_000 });
  await shot(page, "handwriting-ruled.png");

  await drawing.getByRole("button", { name: "Text" }).click();
  await editor(page).waitFor({ timeout: 30_000 });
  await page.locator(".qm-note-header").getByRole("button", { name: "Handwriting" }).click();
  await drawing.waitFor({ timeout: 30_000 });
  assert.equal(await editor(page).count(), 0);
});

test("a template's icon is chosen in the emoji picker, and Escape closes only the picker", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  let prompted = false;
  page.on("dialog", (d) => {
    prompted = true;
    void d.dismiss();
  });
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("qm-open-template-modal", { detail: { mode: "create_new" } })));
  const dialog = page.getByRole("dialog", { name: "Templates" });
  await dialog.waitFor({ timeout: 30_000 });
  await dialog.getByRole("button", { name: /New template/ }).click();
  const form = page.getByRole("dialog", { name: "New Template" });
  const iconButton = form.getByRole("button", { name: "Select template icon" });
  await iconButton.click();
  const picker = page.getByRole("dialog", { name: "Template Icon" });
  await picker.waitFor({ timeout: 30_000 });
  const [pickerBox, buttonBox] = [await picker.boundingBox(), await iconButton.boundingBox()];
  assert.ok(Math.abs(pickerBox.y - (buttonBox.y + buttonBox.height + 6)) < 2, "the picker opens just below the icon button");
  await shot(page, "template-emoji.png");

  await page.keyboard.press("Escape");
  await picker.waitFor({ state: "detached", timeout: 30_000 });
  assert.ok(await form.isVisible(), "the template form stays open");

  await iconButton.click();
  await picker.getByRole("button", { name: "grinning face", exact: true }).click({ timeout: 30_000 });
  await picker.waitFor({ state: "detached", timeout: 30_000 });
  assert.equal(await iconButton.textContent(), "😀");
  assert.equal(prompted, false);
  assert.deepEqual(unexpectedProblems(problems), []);
});
