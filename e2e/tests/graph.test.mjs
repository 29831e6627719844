import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, shot, unexpectedProblems, useBrowser, waitFor } from "../lib/harness.mjs";
import { rescansSettled } from "../lib/settle.mjs";

// The graph dialog against the real core and a small vault: opened from the palette, a note is
// found through the most connected list, which centres it on the map, and a click on it there
// opens it. Reduced motion makes the layout settle and the camera move at once.

const files = {
  "Hub.md": "# Hub\n\nSee [[Spoke]], [[Rim]] and [[Edge]].\n",
  "Spoke.md": "# Spoke\n\nBack to [[Hub]] and on to [[Rim]].\n",
  "Rim.md": "# Rim\n\nThe far side.\n",
  "work/Edge.md": "# Edge\n\nAt the edge of the map.\n",
};

let vault;
const browser = useBrowser(async ({ page }) => {
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.setViewportSize({ width: 1400, height: 900 });
  vault = join(await createVault(page, "Map"), "Map");
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  mkdirSync(join(vault, "work"));
  for (const [rel, text] of Object.entries(files)) writeFileSync(join(vault, rel), text);
  await tree.getByRole("treeitem", { name: /Spoke/ }).waitFor({ timeout: 30_000 });
  await rescansSettled();
});

test("the palette opens the graph, and clicking a note on the map opens it", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.locator("body").click({ position: { x: 5, y: 300 } });
  await page.keyboard.press("Control+K");
  const palette = page.getByRole("dialog", { name: "Command Palette" });
  await palette.getByRole("combobox").fill(">graph");
  await palette.getByRole("option", { name: /Open graph view/ }).click();

  const dialog = page.getByRole("dialog", { name: "Graph" });
  await dialog.getByText("5 notes · 4 links").waitFor({ timeout: 30_000 });
  const map = dialog.getByRole("img", { name: "Graph of 5 notes and 4 links. Use the list on the right to jump to the most connected notes." });
  await map.waitFor();
  const side = dialog.getByRole("complementary", { name: "Graph details" });
  await side.getByRole("button", { name: /^Hub/ }).waitFor();

  // Finding Spoke from the list centres it on the map and shows its details.
  await side.getByRole("button", { name: /^Spoke/ }).click();
  await side.getByText("2 connections").waitFor();
  await shot(page, "graph-dialog.png");
  const box = await map.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await dialog.waitFor({ state: "detached" });
  await page.locator("#qm-active-note [contenteditable=true]").first().getByText("Back to").waitFor({ timeout: 30_000 });

  // The right panel's local graph maps Spoke's neighbourhood and opens the full graph.
  const show = page.getByRole("button", { name: "Show right panel" });
  if (await show.count()) await show.click();
  await page.getByRole("img", { name: "Notes within one link of the open note" }).waitFor({ timeout: 30_000 });
  await page.getByRole("radio", { name: "2 links" }).click();
  await page.getByRole("img", { name: "Notes within two links of the open note" }).waitFor();
  await shot(page, "graph-local.png");
  await page.getByRole("button", { name: "Full graph" }).click();
  await dialog.waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });

  // Ctrl+Shift+G toggles it.
  await page.locator("#qm-active-note [contenteditable=true]").first().click();
  await page.keyboard.press("Control+Shift+G");
  await dialog.waitFor();
  await page.keyboard.press("Control+Shift+G");
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("a graph of more than 800 notes is laid out by the layout worker", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  mkdirSync(join(vault, "big"));
  for (let i = 0; i < 820; i++) writeFileSync(join(vault, "big", `n${i}.md`), i > 0 ? `After [[n${i - 1}]].\n` : "First.\n");
  await rescansSettled();
  // With reduced motion the layout settles at once on the page instead.
  await page.emulateMedia({ reducedMotion: "no-preference" });

  await page.locator("#qm-active-note [contenteditable=true]").first().click();
  await page.keyboard.press("Control+Shift+G");
  const dialog = page.getByRole("dialog", { name: "Graph" });
  await dialog.getByText("825 notes · 823 links").waitFor({ timeout: 30_000 });
  // The worker's script is fetched under the page's policy; a refusal would be a console error.
  const workerLoaded = () =>
    page.evaluate(() => performance.getEntriesByType("resource").some((entry) => /graphLayout\.worker[^/]*\.js$/.test(entry.name)));
  await waitFor(workerLoaded, "the layout worker's script to load", 30_000);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(unexpectedProblems(problems), []);
});
