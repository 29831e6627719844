import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, steadyScreenshot, useBrowser } from "../lib/harness.mjs";
import { comparePngs } from "../lib/pixels.mjs";

// The main screens as a user sees them (first run, Home, a note, settings), wide and narrow, in
// both languages, compared with the pictures in e2e/screens. Set KORVANE_UPDATE_SCREENS=1 to
// write the pictures anew after a change meant to alter the look; the run then fails nothing.
// The page's clock, the time zone and the notes' dates are fixed so that the pictures hold
// still from one day to the next.

process.env.TZ = "UTC";
const references = join(process.env.KORVANE_E2E_ROOT, "e2e", "screens");
const update = process.env.KORVANE_UPDATE_SCREENS === "1";
// Share of the picture's pixels that may differ beyond anti-aliasing.
const kMaxChanged = 0.002;
const sizes = [
  { name: "wide", width: 1400, height: 900 },
  { name: "narrow", width: 390, height: 844 },
];
const now = new Date("2026-03-10T10:00:00Z");
const written = new Date("2026-03-09T16:30:00Z");

const failures = [];
const browser = useBrowser(({ page }) => page.clock.setFixedTime(now));

async function compare(name) {
  const { page, context } = browser;
  // Caret blinking and hover effects are no part of the look: the picture is taken once it holds still.
  await page.mouse.move(0, 0);
  // Note previews on screen are read lazily: the picture waits for them.
  await page.waitForFunction(() =>
    [...document.querySelectorAll("[data-preview-loading]")].every((el) => {
      const box = el.getBoundingClientRect();
      return box.bottom < 0 || box.top > innerHeight || box.width === 0;
    }),
  );
  // Paths of the test's temporary folders change from run to run, and toasts come and go.
  const shot = await steadyScreenshot(page, {
    animations: "disabled",
    caret: "hide",
    mask: [page.getByText(/\/tmp\//)],
    style: ".qm-toasts { visibility: hidden !important; }",
  });
  const path = join(references, `${name}.png`);
  if (update || !existsSync(path)) {
    mkdirSync(references, { recursive: true });
    writeFileSync(path, shot);
    if (!update) failures.push(`${name}: no reference yet, written to e2e/screens`);
    return;
  }
  const result = await comparePngs(context, shot, readFileSync(path));
  if (result.sizeDiffers || result.ratio > kMaxChanged) {
    const out = join(process.env.KORVANE_SHOTS ?? process.env.KORVANE_E2E_WORK ?? "/tmp", `${name}.actual.png`);
    writeFileSync(out, shot);
    failures.push(`${name}: ${result.sizeDiffers ? "size differs" : `${(result.ratio * 100).toFixed(2)} % of the pixels changed`} (now in ${out})`);
  }
}

/** A small vault written beforehand, with dates in the past of the fixed clock. */
function writeVault() {
  const root = join(mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "screens-")), "Screens");
  mkdirSync(join(root, "Projects"), { recursive: true });
  const notes = {
    "Welcome.md": "# Welcome\n\nA place for notes that stay yours.\n\n## Today\n\n- [ ] Write the first note\n- [x] Open the vault\n\nTagged #idea.\n",
    "Projects/Garden.md": "# Garden\n\nTomatoes along the fence, herbs by the door.\n",
    "Reading list.md": "# Reading list\n\n1. The long book\n2. The short one\n",
  };
  for (const [rel, text] of Object.entries(notes)) {
    writeFileSync(join(root, rel), text);
    utimesSync(join(root, rel), written, written);
  }
  return root;
}

async function setLanguage(page, language) {
  await page.keyboard.press("Control+,");
  const select = page.getByTestId("settings-language-select");
  if (!(await select.isVisible())) await page.getByRole("button", { name: /^(General|Umum)$/ }).first().click();
  await select.selectOption(language);
  await page.keyboard.press("Escape");
}

test("the first-run screen", { timeout: 120_000 }, async () => {
  const { page } = browser;
  await page.goto(bridge.pageUrl);
  await page.getByTestId("onboarding-lang-select").waitFor({ timeout: 30_000 });
  for (const language of ["en", "id"]) {
    await page.getByTestId("onboarding-lang-select").selectOption(language);
    for (const size of sizes) {
      await page.setViewportSize(size);
      await compare(`first-run-${language}-${size.name}`);
    }
  }
});

test("Home, a note and the settings", { timeout: 240_000 }, async () => {
  const { page } = browser;
  const root = writeVault();
  await page.setViewportSize(sizes[0]);
  // The language is Indonesian from the first run; the folder dialog answers with the vault.
  await bridge.control("POST", "/test/dialog", root);
  await page.getByRole("button", { name: "Saya sudah punya catatan" }).click();
  await page.locator('[data-tree-rel="Welcome.md"]').waitFor({ timeout: 30_000 });

  for (const language of ["id", "en"]) {
    await page.setViewportSize(sizes[0]);
    await setLanguage(page, language);
    for (const size of sizes) {
      await page.setViewportSize(size);
      // Home's tip shows on its first two visits; how often Home was drawn on the way here is
      // no part of the look.
      await page.evaluate(() => localStorage.setItem("quillmere_home_visits", "0"));
      await page.keyboard.press("Control+W");
      await page.locator("[contenteditable=true]").waitFor({ state: "detached", timeout: 30_000 });
      await compare(`home-${language}-${size.name}`);
      await page.getByText("Reading list", { exact: true }).first().click();
      await page.locator("[contenteditable=true]").first().waitFor({ timeout: 30_000 });
      await compare(`note-${language}-${size.name}`);
      await page.keyboard.press("Control+,");
      await page.getByText(/^(Appearance|Tampilan)$/).first().waitFor({ timeout: 30_000 });
      await compare(`settings-${language}-${size.name}`);
      await page.keyboard.press("Escape");
    }
  }
});

test("every screen matches its reference", () => {
  assert.deepEqual(failures, []);
});
