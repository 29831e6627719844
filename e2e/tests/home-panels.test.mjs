import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, unexpectedProblems, useBrowser, waitFor } from "../lib/harness.mjs";
import { closeEveryTab } from "../lib/tabs.mjs";

// Home's own panels on a real vault: capture into today's note, the calendar's daily notes,
// Look back's older notes, the notes dashboard's categories, and a note shown as a card.

const browser = useBrowser();
const pad = (n) => String(n).padStart(2, "0");
const now = new Date();
const todayKey = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const words = (n) => Array.from({ length: n }, (_, i) => `word${i}`).join(" ");
let vault;

function write(rel, text, ageDays = 0) {
  const file = join(vault, rel);
  mkdirSync(join(file, ".."), { recursive: true });
  writeFileSync(file, text);
  if (ageDays > 0) {
    const when = new Date(Date.now() - ageDays * 86_400_000);
    utimesSync(file, when, when);
  }
}

/** The daily note of a date, stored in year and month folders or under a dated name. */
function dailyFile(key) {
  const [y, m, d] = key.split("-");
  return [join(vault, "Daily", y, m, `${d}.md`), join(vault, "Daily", `${key}.md`)].find((file) => existsSync(file)) ?? null;
}

test("capture, calendar and Look back work on Home", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1360, height: 900 });
  vault = join(await createVault(page, "Panels"), "Panels");
  await page.locator(".qm-home").waitFor({ timeout: 30_000 });
  // An older year's daily note of today, and older notes long enough to come back.
  write(`Daily/2024/${pad(now.getMonth() + 1)}/${pad(now.getDate())}.md`, "# Then\n\nWhat happened.\n", 400);
  for (const name of ["Old one", "Old two", "Old three", "Old four"]) write(`${name}.md`, `# ${name}\n\n${words(30)}\n`, 40);

  const home = page.locator(".qm-home");
  const capture = home.getByRole("textbox", { name: "Capture a thought for today" });
  // With Home on screen the today action focuses Home's capture field instead of a dialog.
  await home.locator(".qm-home-greeting").click();
  await page.keyboard.press("Control+Shift+H");
  await waitFor(() => capture.evaluate((el) => el === document.activeElement), "the capture field to take the focus");
  assert.equal(await page.getByRole("dialog", { name: "Today" }).count(), 0);
  await capture.fill("[] buy milk");
  await capture.press("Enter");
  await page.getByText("Added to today’s note").first().waitFor({ timeout: 30_000 });
  await waitFor(() => dailyFile(todayKey) && readFileSync(dailyFile(todayKey), "utf8").includes("- [ ] buy milk"), "the task in today's note", 30_000);
  assert.equal(await capture.inputValue(), "");

  // Look back on Home: an older note's row shows that note in the preview card.
  const pick = home.locator('[data-widget="resurface"] .qm-revisit-row').first();
  await pick.waitFor({ timeout: 30_000 });
  await pick.hover();
  await page.locator("#qm-link-preview").getByText("word0 word1").waitFor({ timeout: 30_000 });
  await home.locator(".qm-home-greeting").hover();
  await page.locator("#qm-link-preview").waitFor({ state: "hidden", timeout: 30_000 });

  // The calendar marks today once the tree has the new note, and creates a daily note for any day.
  const calendar = home.locator('[data-widget="calendar"]');
  await calendar.locator(`[data-date="${todayKey}"].has-note`).waitFor({ timeout: 30_000 });
  await calendar.getByRole("button", { name: "Previous month" }).click();
  const first = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  const firstKey = `${first.getFullYear()}-${pad(first.getMonth() + 1)}-01`;
  const monthNames = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
  await calendar.getByText(`${monthNames[first.getMonth()]} ${first.getFullYear()}`).waitFor();
  await calendar.getByRole("button", { name: `${monthNames[first.getMonth()]} 1`, exact: true }).first().click();
  await waitFor(() => dailyFile(firstKey) !== null, "the daily note of the chosen day", 30_000);
  await page.locator(".qm-home").waitFor({ state: "detached", timeout: 30_000 });

  // With a note open, the today action opens the day view with Look back's older notes.
  await page.keyboard.press("Control+Shift+H");
  const today = page.getByRole("dialog", { name: "Today" });
  await today.waitFor({ timeout: 30_000 });
  const onThisDay = today.getByRole("group", { name: "On this day" });
  await onThisDay.getByText("2024", { exact: true }).waitFor({ timeout: 30_000 });
  const picks = today.getByRole("group", { name: "Worth another look" }).locator(".qm-revisit-row");
  await waitFor(async () => (await picks.count()) === 3, "three older notes", 30_000);
  await picks.first().click();
  await today.waitFor({ state: "detached", timeout: 30_000 });

  assert.deepEqual(unexpectedProblems(problems), []);
});

test("the notes dashboard files notes into categories and shows a note as a card", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  write("Books/Dune.md", "---\ncategory: Books\n---\n# Dune\n\nSand and **spice** #scifi\n");
  write("Plan.md", "# Plan\n\n| Day | Task |\n|---|---|\n| Mon | Write |\n| Tue | Read |\n| Wed | Rest |\n");
  // Closing every open note brings Home back.
  await closeEveryTab(page);
  const notes = page.locator('.qm-home [data-widget="notes"]');
  await notes.waitFor({ timeout: 30_000 });

  // Notes found with a category give the tabs and the groups.
  const tabs = notes.getByRole("navigation", { name: "Category navigation" });
  await tabs.getByRole("button", { name: "Books" }).waitFor({ timeout: 30_000 });
  await notes.getByRole("region", { name: "Books" }).locator('[data-rel="Books/Dune.md"]').waitFor();

  // Filing a note through its menu writes the category into its front matter.
  const plan = notes.locator('[data-rel="Plan.md"]');
  await plan.waitFor({ timeout: 30_000 });
  await plan.click({ button: "right" });
  const menu = page.getByRole("menu", { name: "Actions for Plan" });
  await menu.getByRole("menuitem", { name: /Category/ }).click();
  await menu.getByRole("menuitem", { name: "Books" }).click();
  await page.getByText("Filed under “Books”").first().waitFor({ timeout: 30_000 });
  assert.match(readFileSync(join(vault, "Plan.md"), "utf8"), /^---\ncategory: Books\n---\n/);
  await notes.getByRole("region", { name: "Books" }).locator('[data-rel="Plan.md"]').waitFor({ timeout: 30_000 });

  // The filter reads tags with or without their "#".
  await notes.getByRole("button", { name: "Filter notes" }).click();
  await notes.getByRole("textbox", { name: "Filter notes by title, folder, or tag" }).fill("#scifi");
  await waitFor(async () => (await notes.locator("[data-rel]").count()) === 1, "one note for the tag");
  await notes.getByRole("textbox", { name: "Filter notes by title, folder, or tag" }).press("Escape");

  // Shown as a card on Home, the table previews as its header and first two rows.
  await notes.locator('[data-rel="Plan.md"]').click({ button: "right" });
  await page.getByRole("menu", { name: "Actions for Plan" }).getByRole("menuitem", { name: "Show as a card on Home" }).click();
  const card = page.locator('.qm-home [data-widget="note:Plan.md"]');
  await card.locator(".qm-preview-p").first().waitFor({ timeout: 30_000 });
  assert.deepEqual(await card.locator(".qm-preview-p").allTextContents(), ["Day · Task", "Mon · Write", "Tue · Read"]);

  // Deleted from outside, the note leaves its card saying so; removing the card can be undone.
  rmSync(join(vault, "Plan.md"));
  await card.getByText("This note was moved or deleted.").waitFor({ timeout: 30_000 });
  await card.getByRole("button", { name: "Remove card" }).click();
  await card.waitFor({ state: "detached", timeout: 30_000 });
  await page.getByRole("button", { name: "Undo" }).first().click();
  await card.getByRole("button", { name: "Remove card" }).waitFor({ timeout: 30_000 });

  assert.deepEqual(unexpectedProblems(problems), []);
});
