import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, createVault, useBrowser, shot } from "../lib/harness.mjs";

// Links between notes against the real core: a wiki link to a note of the vault shows as
// resolved, resting on it shows that note's preview, and clicking it opens the note in a tab.

const browser = useBrowser();

async function openVault(page) {
  const parent = await createVault(page, "Links");
  const root = join(parent, "Links");
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  return root;
}

test("a wiki link resolves, previews its note on hover and opens it in a tab", { timeout: 90_000 }, async () => {
  const { page, problems } = browser;
  const root = await openVault(page);
  // Written from outside: the watcher brings both notes into the tree and the index.
  writeFileSync(join(root, "Other.md"), "---\ntags: [plans]\n---\n# Other\n\nThe other note's opening words.\n");
  writeFileSync(join(root, "Home.md"), "Go to [[Other]] and to [[Nowhere yet]].\n");
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Home/ }).click({ timeout: 30_000 });
  await page.locator('#qm-active-note[data-rel="Home.md"]').waitFor({ timeout: 30_000 });

  const link = page.locator("#qm-active-note a.qm-wikilink", { hasText: "Other" });
  await page.locator('#qm-active-note a.qm-wikilink[data-resolved="true"]').waitFor({ timeout: 30_000 });
  assert.equal(await link.getAttribute("data-resolved"), "true");
  const missing = page.locator("#qm-active-note a.qm-wikilink", { hasText: "Nowhere yet" });
  assert.equal(await missing.getAttribute("data-resolved"), "false");

  await link.hover();
  const preview = page.locator("#qm-link-preview");
  await preview.getByText("The other note's opening words.").waitFor({ timeout: 30_000 });
  assert.equal(await link.getAttribute("aria-describedby"), "qm-link-preview");
  assert.match(await preview.textContent(), /Other\.md/);
  assert.match(await preview.textContent(), /#plans/);
  const [card, anchor] = await Promise.all([preview.boundingBox(), link.boundingBox()]);
  assert.ok(card.y >= anchor.y + anchor.height, "the card sits below the link");
  await shot(page, "link-preview.png");

  await link.click();
  await page.locator('#qm-active-note[data-rel="Other.md"]').waitFor({ timeout: 30_000 });
  assert.equal(await preview.isHidden(), true, "pressing the link put the preview away");
  const tabs = await page.locator("[role=tab]").allTextContents();
  assert.ok(tabs.some((t) => t.includes("Home")) && tabs.some((t) => t.includes("Other")), `tabs: ${tabs.join(", ")}`);
  assert.deepEqual(problems, []);
});
