import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, useBrowser, shot, waitFor } from "../lib/harness.mjs";

// Home shows its widgets in the grid, and a font chosen in the Preferences is written to the
// configuration file of the bridge's own home.

const browser = useBrowser();

const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
// Screenshots are wanted: the extra steps that set them up run only then.
const shots = Boolean(process.env.KORVANE_E2E_SHOTS);

function configFile() {
  const base = join(work, "config");
  for (const dir of existsSync(base) ? readdirSync(base) : []) {
    const file = join(base, dir, "config.json");
    if (existsSync(file)) return file;
  }
  return null;
}

async function openHome(page) {
  await page.setViewportSize({ width: 1360, height: 860 });
  await createVault(page, "Home");
  await page.locator(".qm-home").waitFor({ timeout: 30_000 });
}

test("Home shows its default widgets and lets a note be added as a card", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await openHome(page);
  const grid = page.locator(".qm-home-grid");
  for (const id of ["capture", "notes", "tasks", "calendar", "resurface"]) {
    await grid.locator(`[data-widget="${id}"]`).waitFor({ timeout: 30_000 });
  }
  await grid.locator('[data-widget="notes"] [data-rel="Welcome.md"]').waitFor({ timeout: 30_000 });

  // Adding the welcome note as a card through the dialog puts it at the end of Home.
  await page.getByRole("button", { name: "Edit Home" }).first().click();
  await page.getByRole("region", { name: "Add to Home" }).getByRole("button", { name: "Add note card…" }).click();
  const dialog = page.getByRole("dialog", { name: "Add note card to Home" });
  await dialog.getByRole("combobox", { name: "Search notes" }).fill("welc");
  await dialog.getByRole("combobox", { name: "Search notes" }).press("Enter");
  await grid.locator('[data-widget="note:Welcome.md"]').waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Done" }).last().click();

  if (shots) {
    // The theme follows the system scheme ("auto"), so each shot asks for its scheme.
    await page.locator(".qm-home").evaluate((el) => el.scrollTo(0, 0));
    await page.emulateMedia({ colorScheme: "light" });
    await shot(page, "home-light.png");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.scheme === "dark");
    await shot(page, "home-dark.png");
  }
  assert.deepEqual(problems, []);
});

test("a note font picked in the Preferences reaches config.json", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await page.keyboard.press("Control+,");
  const prefs = page.locator(".qm-prefs");
  await prefs.waitFor({ timeout: 30_000 });
  await page.getByRole("tab", { name: /Preferences/ }).waitFor();
  await prefs.getByRole("button", { name: "Editor" }).click();
  await prefs.getByRole("button", { name: "Note font family" }).click();
  await prefs.getByRole("combobox", { name: "Search fonts" }).fill("lora");
  await prefs.getByRole("listbox", { name: "Fonts" }).getByRole("option", { name: /Lora/ }).click();

  await waitFor(() => {
    const file = configFile();
    return file !== null && JSON.parse(readFileSync(file, "utf8")).editor?.fontFamily === "lora";
  }, "config.json to hold the note font");
  const editorFont = await page.evaluate(() => document.documentElement.style.getPropertyValue("--font-editor"));
  assert.match(editorFont, /Lora/);

  if (shots) {
    await prefs.getByRole("button", { name: "Done" }).click();
    await prefs.getByRole("button", { name: "Appearance" }).click();
    await shot(page, "preferences.png");
  }
  assert.deepEqual(problems, []);
});
