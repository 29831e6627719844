import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, shot, unexpectedProblems, useBrowser, waitFor } from "../lib/harness.mjs";

// The sidebar's search, tags, outline, note details and links panels against the real core, on
// one vault written from outside the page.

let root = "";

const notes = {
  "Atlas.md": "---\ntitle: Project Atlas\ntags: [plans]\n---\n# Goals\n\nShip the map.\n\n## Intro\n\nSecond intro follows.\n\n## Intro\n\n- [x] draft\n- [ ] review\n",
  "Daily/Monday.md": "Worked on [[Atlas]] all day with the red fox.\n",
  "Ideas.md": "The project atlas needs a legend. #plans\n",
  "Fox.md": "# Fox facts\n\nA red fox is quick.\n",
};

const browser = useBrowser(async ({ page }) => {
  const parent = await createVault(page, "Panels");
  root = join(parent, "Panels");
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  for (const [rel, text] of Object.entries(notes)) {
    if (rel.includes("/")) mkdirSync(join(root, rel.split("/")[0]), { recursive: true });
    writeFileSync(join(root, rel), text);
  }
  await tree.getByRole("treeitem", { name: /Ideas/ }).waitFor({ timeout: 30_000 });
});

async function openFromTree(page, name, rel) {
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name }).click();
  await page.locator(`#qm-active-note[data-rel="${rel}"]`).waitFor({ timeout: 30_000 });
}

async function showRightPanel(page) {
  const show = page.getByRole("button", { name: "Show right panel" });
  if (await show.count()) await show.click();
}

test("searching the vault groups hits by note, marks the words and opens a hit's note", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  // The section header shows its buttons under the pointer.
  const files = page.getByRole("region", { name: "Files" });
  await files.locator(".qm-section__header").hover();
  await files.getByRole("button", { name: "Search notes", exact: true }).click();
  const field = page.getByRole("textbox", { name: "Search your notes" });
  await field.waitFor({ timeout: 30_000 });
  assert.equal(await field.evaluate((el) => el === document.activeElement), true, "the field takes the focus");
  await field.fill('"red fox" -cat');

  const results = page.locator(".qm-search-results");
  await waitFor(async () => (await results.locator(".qm-search-summary").textContent()) === "2 notes · 2 matches", "the summary of two notes");
  assert.equal(await page.getByRole("tree", { name: "File tree" }).count(), 0, "the results take the tree's place");
  const marks = await results.locator("mark.qm-search-mark").allTextContents();
  assert.ok(marks.length >= 2 && marks.every((m) => m.toLowerCase() === "red fox"), `marks: ${marks.join(", ")}`);
  await shot(page, "search-results.png");

  await results.locator(".qm-search-group", { hasText: "Monday" }).locator(".qm-search-line").click();
  await page.locator('#qm-active-note[data-rel="Daily/Monday.md"]').waitFor({ timeout: 30_000 });
  // The editor selects the hit and flashes it.
  await page.locator("#qm-active-note .qm-flash", { hasText: /^red fox$/i }).waitFor({ timeout: 30_000 });

  await field.press("Escape");
  await field.waitFor({ state: "detached", timeout: 30_000 });
  await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 30_000 });
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("choosing a tag searches for it and choosing it again shows the tree", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  const tag = page.getByRole("list", { name: "Tags" }).getByRole("button", { name: /plans/ });
  await tag.waitFor({ timeout: 30_000 });
  assert.equal(await tag.getAttribute("title"), "2 notes tagged #plans");
  await tag.click();
  assert.equal(await page.getByRole("textbox", { name: "Search your notes" }).inputValue(), "tag:plans");
  const results = page.locator(".qm-search-results");
  await waitFor(async () => (await results.locator(".qm-search-group").count()) === 2, "the two tagged notes");
  assert.equal(await tag.getAttribute("aria-pressed"), "true");
  await tag.click();
  await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 30_000 });
  assert.equal(await tag.getAttribute("aria-pressed"), "false");
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("the outline lists the open note's headings and moves the editor to the one chosen", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  await openFromTree(page, /Atlas/, "Atlas.md");
  await showRightPanel(page);
  const outline = page.getByRole("navigation", { name: "Outline" }).first();
  await outline.waitFor({ timeout: 30_000 });
  assert.deepEqual(await outline.getByRole("button").allTextContents(), ["Goals", "Intro", "Intro"]);
  await outline.getByRole("button", { name: "Intro" }).nth(1).click();
  // The second "Intro" is the third heading of the editor.
  await waitFor(
    () =>
      page.evaluate(() => {
        const headings = [...document.querySelectorAll("#qm-active-note .ProseMirror :is(h1, h2, h3)")];
        const anchor = window.getSelection()?.anchorNode;
        const at = headings.findIndex((h) => anchor && h.contains(anchor));
        return at === 2;
      }),
    "the caret in the second Intro heading",
  );
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("the links panel lists links both ways and turns a mention into a link that can be undone", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  await openFromTree(page, /Atlas/, "Atlas.md");
  await showRightPanel(page);
  const panel = page.locator(".qm-links");
  await panel.getByText("Linked from · 1").waitFor({ timeout: 30_000 });
  await panel.getByRole("button", { name: "Monday" }).waitFor();

  const mentions = page.getByRole("region", { name: "Notes that mention this" });
  const row = mentions.locator(".qm-mention-row", { hasText: "Ideas" });
  await row.waitFor({ timeout: 30_000 });
  assert.equal(await mentions.locator(".qm-mention-row", { hasText: "Monday" }).count(), 0, "a linking note is no mention");
  await shot(page, "links-panel.png");

  const ideas = join(root, "Ideas.md");
  await row.getByRole("button", { name: "Link" }).click();
  await waitFor(() => readFileSync(ideas, "utf8") === "The [[Atlas|project atlas]] needs a legend. #plans\n", "the mention rewritten on disk");
  const toast = page.getByText("Linked “Project Atlas” in Ideas");
  await toast.waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Undo" }).click();
  await waitFor(() => readFileSync(ideas, "utf8") === notes["Ideas.md"], "the note written back");
  await row.waitFor({ timeout: 30_000 });
  assert.deepEqual(unexpectedProblems(problems), []);
});

test("note details count the open note's words, headings and tasks", { timeout: 60_000 }, async () => {
  const { page, problems } = browser;
  // Note details start hidden: a layout that places them in the right panel, as the layout
  // settings would store it, shows them after a reload.
  await page.evaluate(() => {
    const key = "quillmere_panel_layout_v2";
    const layout = JSON.parse(localStorage.getItem(key) ?? "{}");
    const sections = (layout.sections ?? []).filter((s) => s.id !== "stats");
    sections.push({ id: "stats", title: "Note details", icon: "Info", panel: "right", order: 99, collapsed: false });
    localStorage.setItem(key, JSON.stringify({ ...layout, rightOpen: true, rightMin: false, sections }));
  });
  await page.reload();
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Atlas/ }).waitFor({ timeout: 30_000 });
  await openFromTree(page, /Atlas/, "Atlas.md");
  const details = page.locator(".qm-details");
  await details.waitFor({ timeout: 30_000 });
  const tiles = Object.fromEntries(
    await details.locator(".qm-details__tile").evaluateAll((els) => els.map((el) => [el.querySelector(".qm-details__label").textContent, el.querySelector(".qm-details__value").textContent])),
  );
  assert.deepEqual(Object.keys(tiles), ["Words", "Reading time", "Headings", "Tasks", "Characters"]);
  assert.ok(Number(tiles.Words) >= 10, `words: ${tiles.Words}`);
  assert.deepEqual([tiles["Reading time"], tiles.Headings, tiles.Tasks], ["1 min", "3", "1/2"]);
  assert.deepEqual(unexpectedProblems(problems), []);
});
