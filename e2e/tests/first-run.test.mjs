import assert from "node:assert/strict";
import { existsSync, mkdtempSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, useBrowser } from "../lib/harness.mjs";

// The first minutes of a new user: the first-run screen in the middle of the window, a mistyped
// location named before anything is made there, and the small things of the first open vault
// (the shortcut list's descriptions, the toast's close button, the tree's scrollbar).

let vault;
const browser = useBrowser();

const problemsOf = (problems) => problems.filter((p) => !/is not available in this build/.test(p));

test("the first-run screen sits in the middle of the window", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(bridge.pageUrl);
  const heading = page.getByRole("heading", { name: "Where should your notes live?" });
  await heading.waitFor({ timeout: 30_000 });
  const column = await page.locator(".qm-firstrun-column").boundingBox();
  const middle = column.y + column.height / 2;
  assert.ok(Math.abs(middle - 450) < 60, `the column's middle is at ${middle} of 900`);
  assert.ok(Math.abs(column.x + column.width / 2 - 700) < 2);
});

test("a location that does not exist is named first, and made on the second Create", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  const parent = mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "vaults-"));
  const typo = join(parent, "Documnets");
  await page.getByRole("button", { name: /^(Change|Choose)…$/ }).first().click();
  const form = page.getByRole("form", { name: "Choose where to save" });
  await form.locator("input[name=location]").fill(typo);
  await form.locator("input[name=name]").fill("Mine");
  await form.getByRole("button", { name: "Create" }).click();
  await form.getByRole("alert").filter({ hasText: `There is no folder at ${typo}.` }).waitFor({ timeout: 30_000 });
  assert.ok(!existsSync(typo), "nothing is made on the first press");
  await form.getByRole("button", { name: "Create" }).click();
  await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 30_000 });
  vault = join(typo, "Mine");
  assert.ok(existsSync(join(vault, "Welcome.md")));
  assert.deepEqual(problemsOf(problems), []);
});

test("the shortcut list shows each shortcut's description from the string table", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await page.keyboard.press("Control+,");
  await page.getByRole("button", { name: "Shortcuts" }).first().click();
  await page.getByText("Run any action from a searchable list").waitFor({ timeout: 30_000 });
  assert.equal(await page.getByText("Open global command reticle launcher").count(), 0);
  await page.keyboard.press("Escape");
});

test("the toast's close button and the tree's scrollbar are drawn in the theme", { timeout: 60_000 }, async () => {
  const { page } = browser;
  const row = page.locator('[data-tree-rel="Welcome.md"]');
  await row.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Pin note to top" }).click();
  const dismiss = page.getByRole("button", { name: "Dismiss notification" }).first();
  await dismiss.waitFor({ timeout: 30_000 });
  const look = await dismiss.evaluate((el) => {
    const s = getComputedStyle(el);
    return { background: s.backgroundColor, border: s.borderTopStyle, width: el.getBoundingClientRect().width, svg: el.querySelector("svg") !== null };
  });
  assert.deepEqual(look, { background: "rgba(0, 0, 0, 0)", border: "none", width: 22, svg: true });
  await dismiss.click();
  const scrollbar = await page.locator("[data-tree-scroll-container=true]").evaluate((el) => getComputedStyle(el).scrollbarWidth);
  assert.equal(scrollbar, "thin");
});

test("the touch layout's appearance page offers accent, text size and language", { timeout: 60_000 }, async () => {
  const { page } = browser;
  await page.setViewportSize({ width: 390, height: 844 });
  await page.keyboard.press("Control+,");
  await page.getByRole("button", { name: /^Appearance/ }).first().click();
  for (const name of ["Accent", "Text size", "Language"]) await page.getByRole("radiogroup", { name }).waitFor({ timeout: 30_000 });
  await page.getByRole("radiogroup", { name: "Text size" }).getByRole("radio", { name: "Larger" }).click();
  await page.getByRole("radio", { name: "Larger", checked: true }).waitFor({ timeout: 30_000 });
  await page.setViewportSize({ width: 1400, height: 900 });
});
