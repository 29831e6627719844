import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, unexpectedProblems, useBrowser, waitFor } from "../lib/harness.mjs";

// The touch note sheet's cover and checklist rows write the note's front matter; the appearance
// page has its light or dark choice; About shows the licence notices on both layouts; the title
// bar's back and forward open the notes visited.

const browser = useBrowser();
// One bridge serves the file's tests: the vault the first test creates stays open for the next.
let root;
// A one-pixel PNG for the cover.
const pixel = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

test("the note sheet adds and removes a cover and keeps a checklist out of the tasks and back", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 390, height: 844 });
  root = join(await createVault(page, "Pocket"), "Pocket");
  const nav = page.getByRole("navigation", { name: "Main sections" });
  await nav.waitFor({ timeout: 30_000 });
  const plan = join(root, "Plan.md");
  writeFileSync(plan, "# Plan\n\n- [ ] Step one\n");
  const text = () => readFileSync(plan, "utf8");

  await nav.getByRole("button", { name: "Notes" }).click();
  await page.getByRole("button", { name: /^Plan/ }).click({ timeout: 30_000 });
  await page.locator("#qm-active-note [contenteditable=true]").first().waitFor({ timeout: 30_000 });
  const sheet = page.getByRole("dialog", { name: "Plan" });
  const openSheet = async () => {
    await page.getByRole("button", { name: "Note actions" }).click();
    await sheet.getByRole("button", { name: "Rename" }).waitFor();
  };

  // Add cover goes through the system's file chooser and stores the picture as the cover.
  await openSheet();
  const chooser = page.waitForEvent("filechooser");
  await sheet.getByRole("button", { name: "Add cover" }).click();
  await (await chooser).setFiles({ name: "sky.png", mimeType: "image/png", buffer: pixel });
  await waitFor(() => /^cover: .+\.png$/m.test(text()), "the cover in the front matter");

  await openSheet();
  await sheet.getByRole("button", { name: "Change cover" }).waitFor();
  await sheet.getByRole("button", { name: "Remove cover" }).click();
  await waitFor(() => !/^cover:/m.test(text()), "the cover gone from the front matter");
  await openSheet();
  await sheet.getByRole("button", { name: "Add cover" }).waitFor();

  // The note has a task, so the sheet offers to keep its checklist out of the task list.
  await sheet.getByRole("button", { name: "Hide checklist from tasks" }).click({ timeout: 30_000 });
  await waitFor(() => /^tasks: hidden$/m.test(text()), "tasks: hidden in the front matter");
  await openSheet();
  await sheet.getByRole("button", { name: "Show checklist in tasks" }).click();
  await waitFor(() => !/^tasks:/m.test(text()), "tasks: hidden gone again");
  assert.match(text(), /- \[ \] Step one/);

  // The sheet's outline lists the note's headings; choosing one closes it.
  await openSheet();
  await sheet.getByRole("button", { name: "Outline" }).click();
  const outline = page.getByRole("dialog", { name: "Outline" });
  await outline.getByRole("button", { name: "Plan" }).click({ timeout: 30_000 });
  await outline.waitFor({ state: "detached", timeout: 30_000 });

  // The touch About page opens the licence notices on demand.
  await page.getByRole("button", { name: "Back to notes" }).click();
  await nav.getByRole("button", { name: "Home" }).click();
  await page.getByRole("button", { name: "Settings" }).click();
  // The appearance page names the scheme choice as the light or dark choice it is.
  await page.getByRole("button", { name: /^Appearance/ }).click();
  await page.getByRole("radiogroup", { name: "Light or dark" }).getByRole("radio", { name: "Dark" }).waitFor();
  await page.getByRole("button", { name: "Back to settings" }).click();
  await page.getByRole("button", { name: /^About/ }).click();
  await page.getByRole("button", { name: "Third-party licences" }).click();
  const notices = page.getByRole("region", { name: "Third-party licences" });
  await notices.waitFor();
  assert.match(await notices.innerText(), /^react 18\.3\.1 \(MIT\)$/m);
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("back and forward open the notes visited, and About's licence block scrolls within 320 px", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1360, height: 860 });
  await page.reload();
  writeFileSync(join(root, "Second.md"), "# Second\n\nThe other note.\n");
  const tree = page.getByRole("tree");
  const title = page.locator(".qm-header-title");
  await tree.getByText("Welcome", { exact: true }).click({ timeout: 30_000 });
  await waitFor(async () => (await title.innerText()).includes("Welcome"), "Welcome open");
  await tree.getByText("Second", { exact: true }).click({ timeout: 30_000 });
  await waitFor(async () => (await title.innerText()).includes("Second"), "Second open");

  const back = page.getByRole("button", { name: /^Back \(/ });
  const forward = page.getByRole("button", { name: /^Forward \(/ });
  await back.click();
  await waitFor(async () => (await title.innerText()).includes("Welcome"), "back to Welcome");
  await forward.click();
  await waitFor(async () => (await title.innerText()).includes("Second"), "forward to Second");

  await page.keyboard.press("Control+,");
  const prefs = page.locator(".qm-prefs");
  await prefs.getByRole("button", { name: "About" }).click({ timeout: 30_000 });
  await prefs.getByRole("button", { name: "Third-party licences" }).click();
  const notices = prefs.getByRole("region", { name: "Third-party licences" });
  await notices.waitFor();
  const box = await notices.evaluate((el) => ({ height: el.getBoundingClientRect().height, scroll: el.scrollHeight, font: getComputedStyle(el).fontFamily }));
  assert.ok(box.height <= 320 && box.scroll > box.height, `the notices scroll inside at most 320 px (${JSON.stringify(box)})`);
  assert.match(box.font, /mono/i);
  assert.deepEqual(unexpectedProblems(problems), []);
});
