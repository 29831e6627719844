import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, waitFor, unexpectedProblems } from "../lib/harness.mjs";

// Drawing in a note and taking the note out: a stroke drawn with the mouse lands in the note's
// file in its compact form, and the HTML export is a download of the note without the editor's
// controls.

let notePath;
const browser = useBrowser();

const readNote = () => readFileSync(notePath, "utf8");
const editor = (page) => page.locator("#qm-active-note [contenteditable=true]").first();

/** The points of an encoded stroke (zig-zag varints in Base64), as the app writes them. */
function decodePoints(text) {
  const bytes = Buffer.from(text, "base64");
  const numbers = [];
  let value = 0;
  let scale = 1;
  for (const b of bytes) {
    value += (b & 127) * scale;
    if (b & 128) {
      scale *= 128;
      continue;
    }
    numbers.push(value % 2 ? -(value + 1) / 2 : value / 2);
    value = 0;
    scale = 1;
  }
  const points = [];
  let x = 0;
  let y = 0;
  let p = 0;
  for (let i = 0; i + 2 < numbers.length; i += 3) {
    x += numbers[i];
    y += numbers[i + 1];
    p += numbers[i + 2];
    points.push({ x, y, p });
  }
  return points;
}

async function openWelcome(page) {
  const parent = await createVault(page, "Ink");
  notePath = join(parent, "Ink", "Welcome.md");
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).click({ timeout: 30_000 });
  await editor(page).waitFor({ timeout: 30_000 });
}

test("a stroke drawn in an ink block is stored in the note", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await openWelcome(page);
  await editor(page).click();
  // Out of the note's closing list, so that the drawing is a block of its own.
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("korvane:insert-drawing")));
  const surface = page.locator("#qm-active-note .qm-ink-surface").first();
  await surface.waitFor({ timeout: 30_000 });
  await surface.scrollIntoViewIfNeeded();
  const box = await surface.boundingBox();
  assert.ok(box && box.width > 100, "the drawing surface is laid out");

  // From a quarter to the middle of the surface, in drawing units 200,90 to 400,180.
  const at = (fx, fy) => [box.x + box.width * fx, box.y + box.height * fy];
  await page.mouse.move(...at(0.25, 0.25));
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(...at(0.25 + 0.025 * i, 0.25 + 0.025 * i));
  await page.mouse.up();

  let stroke = null;
  await waitFor(() => {
    const m = /```korvane-ink\n(.*)\n```/.exec(readNote());
    if (!m) return false;
    const doc = JSON.parse(m[1]);
    stroke = doc.s?.[0] ?? null;
    return stroke !== null;
  }, "the stroke to reach the file");
  assert.deepEqual(
    { c: stroke.c, t: stroke.t, z: stroke.z },
    { c: "ink", t: "pen", z: 3 },
  );
  const points = decodePoints(stroke.p);
  assert.ok(points.length >= 2, "the stroke keeps its points");
  const first = points[0];
  const last = points[points.length - 1];
  assert.ok(Math.abs(first.x - 200) <= 3 && Math.abs(first.y - 90) <= 3, `first point ${JSON.stringify(first)}`);
  assert.ok(Math.abs(last.x - 400) <= 3 && Math.abs(last.y - 180) <= 3, `last point ${JSON.stringify(last)}`);
  assert.equal(first.p, 50, "a mouse gives the middle pressure");
  // The page keeps the whole block in one line of the fence.
  assert.match(readNote(), /\n```korvane-ink\n\{"v":1,"w":800,"h":360,"s":\[\{"c":"ink","t":"pen","z":3,"p":"[A-Za-z0-9+/=]+"\}\]\}\n```\n?$/);
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("Export as HTML File downloads the note without the editor's controls", { timeout: 60_000 }, async () => {
  const { page } = browser;
  assert.ok(notePath, "the note is open from the previous test");
  await page.getByRole("button", { name: "Note Actions", exact: true }).click();
  const downloading = page.waitForEvent("download", { timeout: 30_000 });
  await page.getByRole("menuitem", { name: "Export as HTML File" }).click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), "Welcome.html");
  const html = readFileSync(await download.path(), "utf8");

  assert.ok(html.startsWith("<!DOCTYPE html>\n<html lang=\"en\">"), html.slice(0, 60));
  assert.match(html, /<title>Welcome - Korvane<\/title>/);
  assert.match(html, /This is your notes app\./, "the note's text is in the file");
  assert.match(html, /<svg[^>]*class="qm-ink-svg"[\s\S]*<path d="M /, "the drawing stays as a picture");
  for (const control of ["qm-ink-toolbar", "qm-ink-resize-handle", "qm-ink-canvas", "contenteditable", "Stroke eraser", "qm-codeblock-bar"]) {
    assert.ok(!html.includes(control), `no ${control} in the export`);
  }
  await page.getByText("Exported 'Welcome.html'").waitFor({ timeout: 30_000 });
});

test("Print / PDF Export closes the menu and leaves the page working", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await page.evaluate(() => {
    window.__printed = 0;
    window.print = () => {
      window.__printed += 1;
      window.__menuOpenWhenPrinted = document.querySelector(".qm-context-menu") !== null;
    };
  });
  await page.getByRole("button", { name: "Note Actions", exact: true }).click();
  await page.getByRole("menuitem", { name: "Print / PDF Export" }).click();
  await page.waitForFunction(() => window.__printed === 1, null, { timeout: 30_000 });
  assert.equal(await page.evaluate(() => window.__menuOpenWhenPrinted), false, "the menu is gone before printing");
  // The real print function of the browser the bridge serves returns at once.
  await page.evaluate(() => delete window.print);
  await page.getByRole("button", { name: "Note Actions", exact: true }).click();
  await page.getByRole("menuitem", { name: "Print / PDF Export" }).click();
  await page.getByRole("button", { name: "Note Actions", exact: true }).click();
  await page.getByRole("menuitem", { name: "Copy for Email / Slack" }).waitFor({ timeout: 30_000 });
  await page.keyboard.press("Escape");
});
