import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, shot, unexpectedProblems, useBrowser, waitFor } from "../lib/harness.mjs";
import { rescansSettled } from "../lib/settle.mjs";

// Notes health and insights, opened from the touch tools menu, against the real core and a real
// vault: the fixes notes health offers are checked on disk.

let vault;
const pad = (n) => String(n).padStart(2, "0");
const now = new Date();
const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const files = {
  [`Daily/${today}.md`]: "Words of the day.\n",
  "Hub.md": "# Hub\n\nSee [[Spoke]] and [[Missing idea]].\n\n#plans #plans2\n",
  "Spoke.md": "# Spoke\n\nBack to [[Hub]].\n\n#plans\n",
  "Alone.md": "# Alone\n\nNobody links here.\n",
  "Blank.md": "",
};

const browser = useBrowser(async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  vault = join(await createVault(page, "Health"), "Health");
  await page.getByRole("navigation", { name: "Main sections" }).waitFor({ timeout: 30_000 });
  mkdirSync(join(vault, "Daily"));
  for (const [rel, text] of Object.entries(files)) writeFileSync(join(vault, rel), text);
  await rescansSettled();
});

async function openTool(page, name) {
  const nav = page.getByRole("navigation", { name: "Main sections" });
  await nav.getByRole("button", { name: "Notes" }).click();
  await page.getByRole("button", { name: "More" }).click();
  await page.getByRole("button", { name }).click();
}

test("notes health lists the weak spots, creates a missing note and deletes an empty one", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await openTool(page, "Vault health");
  const dialog = page.getByRole("dialog", { name: "Notes health" });
  const broken = dialog.locator('[data-health-section="broken"]');
  await broken.getByText("Missing idea").waitFor({ timeout: 30_000 });
  const orphans = dialog.locator('[data-health-section="orphans"]');
  await orphans.getByRole("button", { name: /Alone/ }).waitFor();
  // Today's daily note links nowhere, yet daily notes are never listed as unconnected.
  assert.equal(await orphans.getByText(today).count(), 0);
  await shot(page, "notes-health.png");

  // The linking notes show on demand; creating the note clears the item once the index has it.
  await broken.getByRole("button", { name: /Missing idea/ }).click();
  await broken.getByRole("button", { name: /^Hub/ }).waitFor();
  await broken.getByRole("button", { name: "Create note" }).click();
  await waitFor(() => existsSync(join(vault, "Missing idea.md")), "the missing note on disk");
  await broken.waitFor({ state: "detached", timeout: 30_000 });

  // The empty note goes to Recently deleted behind a confirmation.
  const empty = dialog.locator('[data-health-section="empty"]');
  await empty.getByRole("button", { name: "Delete Blank" }).click();
  const confirm = page.getByRole("dialog", { name: "Delete “Blank”?" });
  await confirm.getByRole("button", { name: "Delete" }).click();
  await waitFor(() => !existsSync(join(vault, "Blank.md")), "the empty note moved away");
  assert.ok(readdirSync(join(vault, ".trash")).length > 0);
  // The note just created is empty too, so the section stays with that one alone.
  await empty.getByRole("button", { name: "Delete Blank" }).waitFor({ state: "detached", timeout: 30_000 });
  await empty.getByRole("button", { name: "Delete Missing idea" }).waitFor();

  // A note row closes the dialog and opens the note.
  await dialog.locator('[data-health-section="orphans"]').getByRole("button", { name: /Alone/ }).click();
  await dialog.waitFor({ state: "detached" });
  await page.locator("#qm-active-note").getByText("Nobody links here.").waitFor({ timeout: 30_000 });
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("insights shows the vault's figures and opens a tag's notes in the search", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.getByRole("button", { name: "Back to notes" }).click();
  await openTool(page, "Insights");
  const dialog = page.getByRole("dialog", { name: "Insights" });
  const tile = (label) => dialog.locator(`[data-tile="${label}"]`);
  await tile("Links").waitFor({ timeout: 30_000 });
  // Hub and Spoke link both ways, which is one link; Hub links to the note created above. Alone,
  // the daily note and the welcome note connect to nothing.
  await waitFor(async () => /^2$/m.test(await tile("Links").innerText()), "two links");
  assert.match(await tile("Links").innerText(), /3 unlinked/);
  await dialog.getByRole("img", { name: /notes last edited over the last year/ }).waitFor();
  assert.ok((await dialog.locator(".qm-ins-cell.is-today").getAttribute("data-level")) !== "0");

  await shot(page, "insights.png");
  await dialog.getByRole("radio", { name: "Words written" }).click();
  await dialog.getByRole("img", { name: /words written over the last year/ }).waitFor();

  await dialog.getByTitle("Show notes tagged #plans", { exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  const searchText = () => page.locator("input").evaluateAll((inputs) => inputs.map((i) => i.value));
  await waitFor(async () => (await searchText()).includes("tag:plans"), "the search set to the tag");

  // Today's cell leads to today's daily note.
  await openTool(page, "Insights");
  const cell = dialog.locator(`.qm-ins-cell[data-date="${today}"]`);
  assert.match(await cell.getAttribute("title"), /click to open that day’s note/);
  await cell.click();
  await dialog.waitFor({ state: "detached" });
  await page.locator("#qm-active-note").getByText("Words of the day.").waitFor({ timeout: 30_000 });
  assert.deepEqual(unexpectedProblems(problems), []);
});
