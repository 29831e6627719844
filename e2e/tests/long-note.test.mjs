import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { bridge, useBrowser, waitFor, unexpectedProblems } from "../lib/harness.mjs";

// A long note opens with its start shown read-only while the whole of it loads. Whatever the
// user does meanwhile, the file gets either nothing or the whole note with the user's edits.

const part = (i) => `## Réunion ${i} — café ☕

Notes from the weekly meeting: **decisions**, *open questions* and [[Short|the plan]].

- [ ] Draft the summary for Zoë #work
  - [x] collect the figures ${i}

\`\`\`js
const total${i} = 1;

const other${i} = 2;
\`\`\`

| item | cost |
|---|--:|
| paper | ${i} |

`;

function longNote(bytes) {
  let note = "---\ntags: [long]\n---\n# Long note\n\nFirst words of the long note.\n\n";
  for (let i = 0; Buffer.byteLength(note) < bytes; i++) note += part(i);
  return note + "Last words of the long note.\n";
}

const original = longNote(256 * 1024);
let longPath;
const browser = useBrowser(async ({ page }) => {
  const vault = join(mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "long-")), "Long");
  mkdirSync(vault);
  longPath = join(vault, "Long.md");
  writeFileSync(longPath, original);
  writeFileSync(join(vault, "Short.md"), "# Short\n\nA short note.\n");
  await page.goto(bridge.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await bridge.control("POST", "/test/dialog", vault);
  await page.getByRole("button", { name: "I already have notes" }).click();
  await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 30_000 });
});

const row = (page, rel) => page.getByRole("tree", { name: "File tree" }).locator(`[data-tree-rel="${rel}"]`);
const body = (page) => page.locator("#qm-active-note .ProseMirror").first();
const writesOfLong = async () =>
  (await bridge.calls()).filter((c) => c.cmd === "note_write_atomic" && JSON.stringify(c.args).includes("Long.md")).length;

/** Waits until the long note is in the editor whole and can be edited. */
async function loadedWhole(page) {
  // Its last blocks are drawn only once the view nears them: in the editor's document is enough.
  await page.waitForFunction(
    (words) => document.querySelector("#qm-active-note .ProseMirror")?.editor?.state.doc.lastChild?.textContent === words,
    "Last words of the long note.",
    { timeout: 60_000 },
  );
  await page.locator('#qm-active-note .ProseMirror[contenteditable="true"]:not([aria-busy])').waitFor({ timeout: 60_000 });
}

test("opening a long note and switching away, during its load or after, writes nothing", { timeout: 180_000 }, async () => {
  const { page, problems } = browser;
  const before = await writesOfLong();
  // Away again at once, while the note may still be loading.
  await row(page, "Long.md").click();
  await row(page, "Short.md").click();
  await body(page).locator("p", { hasText: "A short note." }).waitFor({ timeout: 60_000 });
  await row(page, "Long.md").click();
  await loadedWhole(page);
  await row(page, "Short.md").click();
  await body(page).locator("p", { hasText: "A short note." }).waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+s");
  assert.equal(await writesOfLong(), before);
  assert.equal(readFileSync(longPath, "utf8"), original);
  assert.deepEqual(unexpectedProblems(problems), []);
});

const firstWords = "First words of the long note.";

/** Opens the long note afresh (from the short one), lets `press` put the caret in its first paragraph, and types there. */
async function typeWhileOpening(page, press) {
  const before = readFileSync(longPath, "utf8");
  await row(page, "Short.md").click();
  await body(page).locator("p", { hasText: "A short note." }).waitFor({ timeout: 60_000 });
  await press();
  await page.keyboard.press("End");
  await page.keyboard.type("!!");
  await loadedWhole(page);
  const expected = before.replace(firstWords, firstWords + "!!");
  await waitFor(() => readFileSync(longPath, "utf8") === expected, "the file to hold the note with the typed text", 60_000);
}

test("what is typed into a long note as it opens is kept, and the file changes only there", { timeout: 180_000 }, async () => {
  const { page, problems } = browser;
  // A press on the start of the note while it is shown read-only, before the whole load has begun:
  // sent from the page as soon as that start is drawn, since a user's press in that one frame
  // cannot be timed from outside.
  await typeWhileOpening(page, async () => {
    await page.evaluate((words) => {
      window.__pressedPreview = false;
      new MutationObserver((_, observer) => {
        const busy = document.querySelector('#qm-active-note .ProseMirror[aria-busy="true"]');
        const p = busy && [...busy.querySelectorAll("p")].find((e) => e.textContent.startsWith(words));
        if (!p) return;
        observer.disconnect();
        const r = p.getBoundingClientRect();
        window.__pressedPreview = true;
        const at = { bubbles: true, cancelable: true, clientX: r.left + 4, clientY: r.top + r.height / 2, button: 0 };
        p.dispatchEvent(new MouseEvent("mousedown", at));
      }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-busy"] });
    }, firstWords);
    await row(page, "Long.md").click();
    await waitFor(() => page.evaluate(() => window.__pressedPreview), "the press on the note's start", 60_000);
  });
  // A user's press and keys while the note is opening: the page may take them during the whole
  // load or after it.
  await typeWhileOpening(page, async () => {
    await row(page, "Long.md").click();
    const first = body(page).locator("p", { hasText: firstWords });
    await first.waitFor({ timeout: 60_000 });
    const box = await first.boundingBox();
    await page.mouse.click(box.x + 2, box.y + box.height / 2);
  });
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("in a long note whole, Ctrl+End shows its end and what is typed lands there", { timeout: 180_000 }, async () => {
  const { page, problems } = browser;
  // A note of its own, never opened, so that the editor loads it anew rather than bring back the
  // state it kept of an earlier opening; opened once the file tree shows it, as a user would. (A
  // change written to a note the editor kept could reach the page only after the note opened.)
  const copyPath = join(dirname(longPath), "Long copy.md");
  const before = readFileSync(longPath, "utf8").replace(firstWords, `${firstWords} Again`);
  writeFileSync(copyPath, before);
  await row(page, "Short.md").click();
  await body(page).locator("p", { hasText: "A short note." }).waitFor({ timeout: 60_000 });
  await row(page, "Long copy.md").waitFor({ timeout: 60_000 });
  await row(page, "Long copy.md").click();
  await loadedWhole(page);
  // The blocks far below the view are held: each one empty element, hidden, until drawn.
  const held = await page.evaluate((mark) => {
    const blocks = [...document.querySelectorAll(`#qm-active-note .ProseMirror > [${mark}]`)];
    return { count: blocks.length, withContent: blocks.filter((el) => el.childNodes.length > 0).length };
  }, "data-qm-held-block");
  assert.ok(held.count > 0, "the note's end is held once it is whole");
  assert.equal(held.withContent, 0, "a held block has nothing in it on the page");
  await body(page).locator("p", { hasText: firstWords }).click();
  await page.keyboard.press("Control+End");
  // The jump draws only the blocks around the note's end: those between stay held, and keep the
  // page's height for it.
  const jump = await page.evaluate((mark) => {
    const editor = document.querySelector("#qm-active-note .ProseMirror");
    const scroller = document.querySelector("#qm-active-note .qm-editor-scroll");
    const held = [...editor.querySelectorAll(`:scope > [${mark}]`)];
    const port = scroller.getBoundingClientRect();
    return {
      held: held.length,
      heldHeight: held.reduce((sum, el) => sum + el.getBoundingClientRect().height, 0),
      port: port.height,
    };
  }, "data-qm-held-block");
  assert.ok(jump.held > held.count / 2, `the blocks between the start and the end stay held (${jump.held} of ${held.count})`);
  assert.ok(jump.heldHeight > 10 * jump.port, `the held blocks keep their height (${Math.round(jump.heldHeight)} px)`);
  await page.keyboard.type(" END");
  await body(page).locator("p", { hasText: "Last words of the long note. END" }).waitFor({ timeout: 30_000 });
  // Scrolled up from there, the held blocks coming into the view are drawn.
  await page.evaluate(() => {
    const scroller = document.querySelector("#qm-active-note .qm-editor-scroll");
    scroller.scrollTop -= 6 * scroller.clientHeight;
  });
  await waitFor(
    () =>
      page.evaluate((mark) => {
        const port = document.querySelector("#qm-active-note .qm-editor-scroll").getBoundingClientRect();
        return ![...document.querySelectorAll(`#qm-active-note .ProseMirror > [${mark}]`)].some((el) => {
          const r = el.getBoundingClientRect();
          return r.bottom > port.top && r.top < port.bottom;
        });
      }, "data-qm-held-block"),
    "the blocks in the view above the end to be drawn",
    30_000,
  );
  const expected = before.replace("Last words of the long note.\n", "Last words of the long note. END\n");
  await waitFor(() => readFileSync(copyPath, "utf8") === expected, "the file to end with the typed text", 60_000);
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("a long note's code is highlighted where the view comes, and stays plain elsewhere", { timeout: 180_000 }, async () => {
  const { page, problems } = browser;
  await row(page, "Short.md").click();
  await body(page).locator("p", { hasText: "A short note." }).waitFor({ timeout: 60_000 });
  await row(page, "Long.md").click();
  await loadedWhole(page);
  const lit = () => page.evaluate(() => [...document.querySelectorAll("#qm-active-note .qm-codeblock")].map((b) => b.querySelector("code [class^=hljs-]") !== null));
  await waitFor(async () => (await lit())[0], "the first code block to be highlighted", 30_000);
  // Ctrl+End draws every block; then the view goes half-way.
  await body(page).locator("p", { hasText: firstWords }).click();
  await page.keyboard.press("Control+End");
  await waitFor(async () => (await lit()).at(-1), "the last code block to be highlighted", 30_000);
  const total = (await lit()).length;
  await page.evaluate((n) => document.querySelectorAll("#qm-active-note .qm-codeblock")[n].scrollIntoView({ block: "center" }), Math.floor(total / 2));
  await waitFor(async () => (await lit())[Math.floor(total / 2)], "the code block half-way to be highlighted", 30_000);
  const now = await lit();
  // Two views beyond it are highlighted too, not a quarter of the note away.
  assert.equal(now[Math.floor(total / 2) + 2], true);
  assert.deepEqual([now[Math.floor(total / 4)], now[Math.floor((total * 3) / 4)]], [false, false]);
  assert.ok(now.filter(Boolean).length < total / 4, `${now.filter(Boolean).length} of ${total} code blocks highlighted`);
  assert.deepEqual(unexpectedProblems(problems), []);
});
