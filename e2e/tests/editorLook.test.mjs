import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createVault, useBrowser } from "../lib/harness.mjs";

// The note body's look in a real browser: the text column lines up with the header, task boxes sit
// beside their text, the theme's own colours reach highlights and page rules, and on a ruled page
// the blocks keep to the rules.

const body = (page) => `---
page: ${page}
---

A paragraph with \`code\`, ==marked== text and $x^2$ inline math, long enough to wrap onto a second line in the column.

## A heading

- [ ] Open task
- [x] Done task

> [!tip] Title
> Callout body.

\`\`\`js
const a = 1;
\`\`\`

| A | B |
|---|---|
| 1 | 2 |

Last paragraph.
`;

let vault;
const browser = useBrowser(async ({ page }) => {
  await page.setViewportSize({ width: 1300, height: 900 });
  vault = join(await createVault(page, "Look"), "Look");
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  writeFileSync(join(vault, "Ruled.md"), body("ruled"));
  writeFileSync(join(vault, "Plain.md"), body("plain"));
  await page.reload();
});

async function open(name) {
  const { page } = browser;
  await page.getByRole("tree", { name: "File tree" }).getByRole("treeitem", { name: new RegExp(name) }).click({ timeout: 30_000 });
  await page.locator(`#qm-active-note[data-rel="${name}.md"] .qm-codeblock`).waitFor({ timeout: 30_000 });
  await page.locator("#qm-active-note .qm-math-inline .katex").waitFor({ timeout: 30_000 });
}

const setTheme = (theme, scheme) =>
  browser.page.evaluate(([t, s]) => {
    document.documentElement.setAttribute("data-theme", t);
    document.documentElement.setAttribute("data-scheme", s);
  }, [theme, scheme]);

test("the text column lines up with the header and task boxes sit on their text's line", async () => {
  await open("Plain");
  const m = await browser.page.evaluate(() => {
    const q = (s) => document.querySelector(`#qm-active-note ${s}`);
    const item = q("li[data-type=taskItem]");
    const box = item.querySelector("input").getBoundingClientRect();
    const text = item.querySelector("p").getBoundingClientRect();
    return {
      header: q(".qm-note-header").getBoundingClientRect().left,
      column: q(".qm-prose p").getBoundingClientRect().left,
      box: box.top + box.height / 2,
      textTop: text.top,
      textBottom: text.top + parseFloat(getComputedStyle(item.querySelector("p")).lineHeight),
      listStyle: getComputedStyle(item).listStyleType,
      checkedDecoration: getComputedStyle(q("li[data-checked=true] p")).textDecorationLine,
    };
  });
  assert.ok(Math.abs(m.header - m.column) < 1, `header at ${m.header}, text at ${m.column}`);
  assert.ok(m.box > m.textTop && m.box < m.textBottom, `box centre ${m.box} outside the first text line ${m.textTop}..${m.textBottom}`);
  assert.equal(m.checkedDecoration, "line-through");
});

test("highlights and page rules take the active theme's colours", async () => {
  await open("Ruled");
  for (const [theme, scheme] of [["vellum", "light"], ["onyx", "dark"]]) {
    await setTheme(theme, scheme);
    const got = await browser.page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const probe = document.createElement("div");
      document.body.append(probe);
      const resolve = (v) => ((probe.style.color = v), getComputedStyle(probe).color);
      const out = {
        mark: getComputedStyle(document.querySelector("#qm-active-note mark")).backgroundColor,
        markWant: resolve(root.getPropertyValue("--highlight-yellow")),
        rule: getComputedStyle(document.querySelector("#qm-active-note .qm-page-bg pattern line")).stroke,
        ruleWant: resolve(root.getPropertyValue("--page-rule")),
        yellow: root.getPropertyValue("--highlight-yellow").trim().toLowerCase(),
      };
      probe.remove();
      return out;
    });
    assert.equal(got.mark, got.markWant, theme);
    assert.equal(got.rule, got.ruleWant, theme);
    assert.equal(got.yellow, theme === "vellum" ? "#f5e6b3" : "#4a3e1e");
  }
});

test("on a ruled page every block starts and ends on a rule", async () => {
  await open("Ruled");
  const off = await browser.page.evaluate(() => {
    const doc = document.querySelector("#qm-active-note .qm-editor-doc");
    const prose = doc.querySelector(".qm-prose");
    const a = parseFloat(getComputedStyle(prose).lineHeight);
    const top = doc.getBoundingClientRect().top + 20;
    return [...prose.children].map((el) => {
      const r = el.getBoundingClientRect();
      const frac = (y) => Math.abs(((y - top) / a) - Math.round((y - top) / a));
      return { block: el.tagName + " " + el.className, top: frac(r.top), bottom: frac(r.bottom) };
    });
  });
  assert.ok(off.length >= 7);
  for (const b of off) assert.ok(b.top < 0.02 && b.bottom < 0.02, `${b.block} is off the rules (${b.top}, ${b.bottom})`);
});
