import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, countAnsweredCalls, useBrowser, waitFor, unexpectedProblems, shot } from "../lib/harness.mjs";

// The touch shell in a phone-sized window and the split pane in a wide one, against the real
// core: the tree page opens a note page, and a note beside the main pane follows outside changes
// and never writes over one without the user's say.

let vaultRoot;
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const browser = useBrowser();

test("a narrow window shows the touch shell: the tree page opens a note page", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 412, height: 880 });
  // The theme follows the system at first: start dark, switch to light in the settings below.
  await page.emulateMedia({ colorScheme: "dark" });
  await page.goto(bridge.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });

  // The location comes from the host's folder chooser (answered by the bridge).
  const parent = mkdtempSync(join(work, "vaults-"));
  await page.getByRole("button", { name: /^(Change|Choose)…$/ }).click();
  const form = page.getByRole("form", { name: "Choose where to save" });
  await bridge.control("POST", "/test/dialog", `${parent}/`);
  await form.getByRole("button", { name: "Choose…" }).click();
  await waitFor(async () => (await form.locator("input[name=location]").inputValue()) === parent, "the chosen folder in the location field");
  await form.locator("input[name=name]").fill("Pocket");
  await form.getByRole("button", { name: "Create" }).click();
  vaultRoot = join(parent, "Pocket");

  const nav = page.getByRole("navigation", { name: "Main sections" });
  await nav.waitFor({ timeout: 30_000 });
  assert.equal(await page.locator("html").getAttribute("data-platform"), "mobile");
  assert.equal(await page.locator(".qm-titlebar").count(), 0, "no desktop title bar in the narrow layout");
  mkdirSync(join(vaultRoot, "Projects"));
  writeFileSync(join(vaultRoot, "Projects", "Plan.md"), "# Plan\n\nStep one.\n");
  await page.getByRole("heading", { name: "Korvane", level: 1 }).waitFor();
  await shot(page, "narrow-home-dark");

  await nav.getByRole("button", { name: "Notes" }).click();
  await page.getByRole("heading", { name: "Notes", level: 1 }).waitFor();
  const projects = page.getByRole("button", { name: /^Projects/ });
  await projects.waitFor({ timeout: 30_000 });
  assert.match(await projects.innerText(), /1 note/);
  await shot(page, "narrow-notes-dark");

  // Into the folder, up again, and into the note.
  await projects.click();
  await page.getByRole("heading", { name: "Projects", level: 1 }).waitFor();
  await page.getByRole("button", { name: "Up one folder" }).click();
  await page.getByRole("heading", { name: "Notes", level: 1 }).waitFor();
  await page.getByRole("button", { name: /^Welcome/ }).click();

  const editor = page.locator("#qm-active-note [contenteditable=true]").first();
  await editor.waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Back to notes" }).waitFor();
  assert.ok(await page.getByRole("toolbar", { name: "Formatting" }).isVisible(), "the formatting bar shows under the note");
  assert.equal(await nav.count(), 0, "no bottom navigation on the note page");
  await shot(page, "narrow-note-dark");

  // A sheet from the note page, closed by Escape.
  await page.getByRole("button", { name: "Note actions" }).click();
  const sheet = page.getByRole("dialog", { name: "Welcome" });
  await sheet.getByRole("button", { name: "Move to folder" }).waitFor();
  await shot(page, "narrow-sheet-dark");
  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Back to notes" }).click();
  await nav.waitFor();

  // The light look: a light theme chosen in the touch settings.
  await nav.getByRole("button", { name: "Home" }).click();
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("button", { name: /^Appearance/ }).click();
  await page.getByRole("radio", { name: "Auto" }).waitFor();
  await page.getByRole("radio", { name: "Light" }).click();
  await waitFor(async () => (await page.locator("html").getAttribute("data-scheme")) === "light", "the light scheme");
  await shot(page, "narrow-settings-light");
  await page.getByRole("button", { name: "Back to settings" }).click();
  await page.getByRole("button", { name: "Close settings" }).click();
  await nav.getByRole("button", { name: "Notes" }).click();
  await page.getByRole("button", { name: /^Welcome/ }).waitFor();
  await shot(page, "narrow-notes-light");
  await page.getByRole("button", { name: /^Welcome/ }).click();
  await editor.waitFor({ timeout: 30_000 });
  await shot(page, "narrow-note-light");
  await page.getByRole("button", { name: "Back to notes" }).click();
  await nav.getByRole("button", { name: "Home" }).click();
  await shot(page, "narrow-home-light");

  assert.deepEqual(unexpectedProblems(problems), []);
});

test("a note in the split pane follows outside changes and shows the conflict notice", { timeout: 120_000 }, async () => {
  const { page } = browser;
  assert.ok(vaultRoot, "the vault from the previous test");
  await page.setViewportSize({ width: 1280, height: 840 });
  const welcomePath = join(vaultRoot, "Welcome.md");
  const planPath = join(vaultRoot, "Projects", "Plan.md");
  assert.ok(existsSync(welcomePath));
  await page.locator(".qm-titlebar").waitFor({ timeout: 30_000 });
  // The panels were laid out for the phone-sized window, where the left one starts minimised.
  const expand = page.getByRole("button", { name: "Expand left panel" });
  if (await expand.isVisible()) await expand.click();

  // Plan in the main pane, Welcome beside it.
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).click({ timeout: 30_000 });
  await page.locator("#qm-active-note[data-rel='Welcome.md']").waitFor({ timeout: 30_000 });
  await tree.getByRole("treeitem", { name: /Projects/ }).click();
  await tree.getByRole("treeitem", { name: /Plan/ }).click({ timeout: 30_000 });
  await page.locator("#qm-active-note[data-rel='Projects/Plan.md']").waitFor({ timeout: 30_000 });
  await page.locator("[role=tab][data-rel='Welcome.md']").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Open to the side" }).click();

  const pane = page.locator(".qm-split-pane");
  const splitEditor = pane.locator("[contenteditable=true]").first();
  await splitEditor.waitFor({ timeout: 30_000 });

  // Without edits of its own the pane takes the outside version as it is.
  writeFileSync(welcomePath, "# Welcome\n\nChanged outside.\n");
  await pane.getByText("Changed outside.").waitFor({ timeout: 30_000 });
  assert.equal(await pane.getByRole("alert").count(), 0);

  // With edits of its own, an outside change raises the notice and is not written over.
  await pane.getByText("Changed outside.").click();
  await page.keyboard.press("End");
  const outside = "# Welcome\n\nRewritten by another program.\n";
  writeFileSync(welcomePath, outside);
  await page.keyboard.type(" Mine");
  const notice = pane.getByRole("alert").filter({ hasText: "This note changed on disk." });
  await notice.waitFor({ timeout: 30_000 });
  await shot(page, "split-conflict");
  const answered = await countAnsweredCalls(page);
  const before = await answered("note_write_atomic");
  await page.keyboard.type(" too");
  // The pane's autosave tries again with the version it is based on, and the core refuses it.
  await waitFor(async () => (await answered("note_write_atomic")) > before, "the pane's autosave's write to be answered");
  assert.equal(readFileSync(welcomePath, "utf8"), outside);
  assert.ok(readFileSync(planPath, "utf8").includes("Step one."), "the main pane's note is untouched");

  // The notice's main answer is drawn in the accent, not as a plain button.
  const keepMine = notice.getByRole("button", { name: "Keep mine" });
  const [background, accent] = await keepMine.evaluate((el) => {
    const probe = document.createElement("span");
    probe.style.color = "var(--accent)";
    document.body.append(probe);
    const colours = [getComputedStyle(el).backgroundColor, getComputedStyle(probe).color];
    probe.remove();
    return colours;
  });
  assert.equal(background, accent);
  await keepMine.click();
  await waitFor(() => readFileSync(welcomePath, "utf8").includes("Mine too"), "Keep mine to write the pane's text");
  await notice.waitFor({ state: "detached", timeout: 30_000 });
  assert.ok(!readFileSync(welcomePath, "utf8").includes("Rewritten by another program."));
});
