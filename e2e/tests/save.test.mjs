import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, countAnsweredCalls, createVault, useBrowser, waitFor, unexpectedProblems } from "../lib/harness.mjs";

// Saving the open note against the real core and a real vault folder: an edit reaches the file
// without disturbing the rest of it, and an outside change to the file is never written over
// without the user's say.

let welcomePath;
const browser = useBrowser();

const readNote = () => readFileSync(welcomePath, "utf8");
const editor = (page) => page.locator("#qm-active-note [contenteditable=true]").first();

async function openWelcome(page) {
  const parent = await createVault(page, "Saving");
  welcomePath = join(parent, "Saving", "Welcome.md");
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).click({ timeout: 30_000 });
  await editor(page).waitFor({ timeout: 30_000 });
  assert.ok(existsSync(welcomePath), `no note at ${welcomePath}`);
}

/** Clicks just after the last character of the first paragraph holding `text`, as a user would. */
async function clickAtEndOf(page, text) {
  const paragraph = editor(page).locator("p", { hasText: text }).first();
  await paragraph.waitFor({ timeout: 30_000 });
  const box = await paragraph.evaluate((p) => {
    const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
    let last = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.data.length > 0) last = node;
    const range = document.createRange();
    range.setStart(last, last.data.length - 1);
    range.setEnd(last, last.data.length);
    const rect = range.getBoundingClientRect();
    return { x: rect.right - 1, y: rect.top + rect.height / 2 };
  });
  await page.mouse.click(box.x, box.y);
}

test("an edit is autosaved into its own paragraph and nowhere else", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await openWelcome(page);
  const original = readNote();
  const target = "This is your notes app.";
  const lines = original.split("\n");
  const at = lines.findIndex((line) => line.startsWith(target));
  assert.ok(at > 0, "the welcome note has the paragraph this test edits");

  await clickAtEndOf(page, target);
  await page.keyboard.type(" Edited here.");

  lines[at] += " Edited here.";
  const expected = lines.join("\n");
  await waitFor(() => readNote() !== original, "the autosave to reach the file");
  // The write may land in more than one step while typing; wait for the last one.
  await waitFor(() => readNote() === expected, "the file to hold exactly the edited paragraph").catch(() => {
    assert.equal(readNote(), expected);
  });
  assert.ok(!readNote().includes("\r"), "line endings stay LF");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("the unsaved dot pulses while a note waits for its save, and nothing on the page animates", { timeout: 90_000 }, async () => {
  const { page } = browser;
  const status = page.locator(".qm-statusbar .qm-status").first();
  // Pictures of the status dot taken in turn; answers how many differ.
  const looks = async (count) => {
    const box = await status.locator(".qm-status__dot").boundingBox();
    const seen = new Set();
    for (let i = 0; i < count; i++) {
      seen.add((await page.screenshot({ clip: box })).toString("base64"));
      await page.waitForTimeout(80);
    }
    return seen.size;
  };
  await clickAtEndOf(page, "Edited here.");
  // Keys 150 ms apart keep the note unsaved: the autosave waits for a pause in the typing.
  const typing = page.keyboard.type(" and held unsaved a while", { delay: 150 });
  await status.filter({ hasText: /^Unsaved changes$/ }).waitFor({ timeout: 10_000 });
  const pulse = await looks(8);
  // A running animation makes the browser draw a frame after each key's reading of style.
  const running = await page.evaluate(() =>
    document.getAnimations().filter((a) => a.playState === "running").map((a) => `${a.animationName ?? "script"} on ${a.effect?.target?.className}`),
  );
  await typing;
  assert.ok(pulse >= 3, `the dot shows ${pulse} looks while the note is unsaved`);
  assert.deepEqual(running, []);
  await status.filter({ hasText: /^Saved$/ }).waitFor({ timeout: 30_000 });
  assert.equal(await looks(5), 1, "the dot is still once the note is saved");
});

test("an outside change is not written over by later typing", { timeout: 90_000 }, async () => {
  const { page } = browser;
  assert.ok(welcomePath, "the note is open from the previous test");
  const outside = "# Welcome\n\nRewritten by another program.\n";
  await clickAtEndOf(page, "To begin, press");
  writeFileSync(welcomePath, outside);
  await page.keyboard.type(" Mine");

  const bar = page.getByRole("alert").filter({ hasText: "This note was changed on disk while you had unsaved edits." });
  await bar.waitFor({ timeout: 30_000 });
  // More typing, and once the next autosave is answered the outside text is still what the file holds.
  const answered = await countAnsweredCalls(page);
  const before = await answered("note_write_atomic");
  await page.keyboard.type(" too");
  // The autosave tries again with the version it is based on, and the core refuses it.
  await waitFor(async () => (await answered("note_write_atomic")) > before, "the autosave's write to be answered");
  assert.equal(readNote(), outside);
  assert.ok(await bar.isVisible(), "the choice still stands");

  await bar.getByRole("button", { name: "Keep mine" }).click();
  await waitFor(() => readNote().includes("To begin, press") && readNote().includes(" Mine too"), "Keep mine to write the editor's text");
  await bar.waitFor({ state: "detached", timeout: 30_000 });
  assert.ok(!readNote().includes("Rewritten by another program."));
});
