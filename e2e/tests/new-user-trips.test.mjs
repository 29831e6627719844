import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, fillNewVault, useBrowser, waitFor, unexpectedProblems } from "../lib/harness.mjs";

// What a new user meets in the first minutes, against the real core and a real vault: a click
// below the note, a task in a list of plain items, a daily note typed into at once, zen mode and
// a narrow window.

let vault;
const browser = useBrowser();

const tree = (page) => page.getByRole("tree", { name: "File tree" });
const row = (page, rel) => tree(page).locator(`[data-tree-rel="${rel}"]`);
const editor = (page) => page.locator("#qm-active-note [contenteditable=true]").first();
const read = (rel) => readFileSync(join(vault, rel), "utf8");

async function openNote(page, rel, text) {
  writeFileSync(join(vault, rel), text);
  await row(page, rel).waitFor({ timeout: 30_000 });
  await row(page, rel).click();
  await editor(page).waitFor({ timeout: 30_000 });
  await page.locator("#qm-active-note .qm-editor-spacer").waitFor();
}

test("a click below a final math block types into a new paragraph and keeps the block", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(bridge.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  // The window has no frame of its own: the first screen still lets it be moved and closed.
  await page.getByRole("button", { name: "Close window" }).waitFor();
  assert.equal(await page.locator(".qm-firstrun-bar[data-korvane-drag-region]").count(), 1);
  const parent = await fillNewVault(page, "Trips");
  vault = join(parent, "Trips");
  await row(page, "Welcome.md").waitFor({ timeout: 30_000 });

  await openNote(page, "Math.md", "# Math\n\nIntro.\n\n$$E = mc^2$$\n");
  await page.locator("#qm-active-note .qm-math-block").waitFor();
  await page.locator("#qm-active-note .qm-editor-spacer").click();
  await page.keyboard.type("After");
  await waitFor(() => read("Math.md").includes("After"), "the typed text to reach the file");
  assert.equal(read("Math.md"), "# Math\n\nIntro.\n\n$$E = mc^2$$\n\nAfter\n");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("a task in a list of plain items shows a box that ticks, and the file changes by one character", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  const text = "# Trip\n\n- [ ] travel @2027-02-11\n- item\n";
  await openNote(page, "Trip.md", text);
  const box = page.locator("#qm-active-note").getByRole("checkbox", { name: /travel/ });
  await box.waitFor({ timeout: 30_000 });
  const shown = await page.locator("#qm-active-note li", { hasText: "travel" }).first().innerText();
  assert.ok(shown.trim().startsWith("travel"), `the marker is drawn as a box, not as text: ${JSON.stringify(shown)}`);
  await box.click();
  await waitFor(() => read("Trip.md") !== text, "the tick to reach the file");
  assert.equal(read("Trip.md"), "# Trip\n\n- [x] travel @2027-02-11\n- item\n");
  assert.ok(await box.isChecked());
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("text typed at once after making the daily note or a new note goes into that note", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  const now = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  const daily = `Daily/${now.getFullYear()}/${pad(now.getMonth() + 1)}/${pad(now.getDate())}.md`;
  for (const [chord, typed] of [["Control+Shift+D", "typed-at-once-7"], ["Control+N", "new-note-typed-8"]]) {
    await row(page, "Math.md").click();
    await page.locator("#qm-active-note .qm-math-block").waitFor();
    const before = read("Math.md");
    // The caret in the prose, not in the equation (whose own field keeps what is typed there).
    await editor(page).getByText("Intro.").click();
    await page.keyboard.press(chord);
    await page.keyboard.type(typed);
    const active = page.locator("#qm-active-note");
    await waitFor(async () => ((await active.getAttribute("data-rel")) ?? "Math.md") !== "Math.md", `${chord} to open its note`);
    const rel = await active.getAttribute("data-rel");
    if (chord === "Control+Shift+D") assert.equal(rel, daily);
    await waitFor(() => existsSync(join(vault, rel)) && read(rel).includes(typed), `the text typed after ${chord} in ${rel}`);
    assert.equal(read("Math.md"), before, "the note open before is untouched");
  }
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("zen mode shows one small button to leave it, and Escape leaves it too", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  const exit = page.getByRole("button", { name: "Leave Zen Mode" });
  const titleBar = page.locator("header.qm-titlebar");
  await editor(page).click();
  for (const leave of [() => exit.click(), () => page.keyboard.press("Escape")]) {
    await page.keyboard.press("Control+Shift+F");
    await exit.waitFor({ timeout: 30_000 });
    assert.equal(await titleBar.count(), 0);
    const box = await exit.boundingBox();
    assert.equal(Math.round(box.width), 30);
    assert.equal(Math.round(box.height), 30);
    assert.equal(await exit.getAttribute("title"), "Leave Zen Mode (Ctrl+Shift+F)");
    // Faint until the pointer comes near it.
    await page.mouse.move(200, 400);
    await waitFor(async () => (await exit.evaluate((el) => getComputedStyle(el).opacity)) === "0.6", "the button at 60 % opacity");
    await editor(page).click();
    await leave();
    await titleBar.waitFor({ timeout: 30_000 });
    assert.equal(await exit.count(), 0);
  }
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("a narrow desktop window keeps a strip to move and close it by", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 700, height: 800 });
  await page.locator(".m-shell").waitFor({ timeout: 30_000 });
  const strip = page.locator(".qm-narrow-strip[data-korvane-drag-region]");
  await strip.waitFor();
  for (const name of ["Minimize window", "Maximize window", "Close window"]) assert.ok(await strip.getByRole("button", { name }).isVisible(), name);
  // The touch shell fits below the strip: its bottom navigation stays on screen.
  const shell = await page.locator(".m-shell").boundingBox();
  assert.ok(shell.y >= 37 && Math.round(shell.y + shell.height) <= 800, `shell at ${shell.y}+${shell.height}`);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.locator("header.qm-titlebar").waitFor({ timeout: 30_000 });
  assert.equal(await strip.count(), 0);
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("switching to the Markdown source and back keeps the caret in the note", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  await openNote(page, "Source.md", "# Source\n\nText\n");
  await editor(page).click();
  await page.keyboard.press("Control+Alt+M");
  const area = page.locator("#qm-active-note textarea.qm-raw-editor");
  await area.waitFor({ timeout: 30_000 });
  await waitFor(() => area.evaluate((el) => el === document.activeElement), "the source text to take the caret");
  await page.keyboard.press("Control+Alt+M");
  await area.waitFor({ state: "detached", timeout: 30_000 });
  await waitFor(() => editor(page).evaluate((el) => el.contains(document.activeElement)), "the rich view to take the caret back");
  assert.deepEqual(unexpectedProblems(problems), []);
});
