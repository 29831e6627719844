import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, useBrowser, unexpectedProblems, waitFor } from "../lib/harness.mjs";
// The note the opening benchmark times.
import { longNote } from "../../bench/browser/notes.mjs";

// A long note's blocks far below the view are drawn a share per frame as the view nears them,
// once it has loaded. Whatever ends that
// (a style sheet taken off the page, a class or attribute of the editor that a rule reads, every
// block's mark at once) must never make the browser restyle every block of the note in one go,
// which for a note of a MiB is a frame of over a second. Chromium's trace counts the elements each
// style pass restyled; no pass may reach the count of the note's blocks.

const browser = useBrowser(async ({ page }) => {
  const vault = join(mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "reveal-")), "Reveal");
  mkdirSync(vault);
  writeFileSync(join(vault, "Long.md"), longNote(512 * 1024));
  writeFileSync(join(vault, "Short.md"), "# Short\n\nA short note.\n");
  await page.goto(bridge.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  await bridge.control("POST", "/test/dialog", vault);
  await page.getByRole("button", { name: "I already have notes" }).click();
  await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 30_000 });
});

/** The elements restyled by each style pass of the page's main thread while `run` goes on. */
async function stylePasses(page, run) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { transferMode: "ReportEvents", categories: "devtools.timeline,blink.user_timing" });
  await page.evaluate(() => performance.mark("korvane-reveal-anchor"));
  await run();
  await cdp.send("Tracing.end");
  await done;
  await cdp.detach();
  // The page's renderer thread is the one that holds the mark.
  const mark = events.find((e) => e.name === "korvane-reveal-anchor");
  assert.ok(mark, "the trace holds the page's mark");
  return events
    .filter((e) => e.name === "UpdateLayoutTree" && e.pid === mark.pid && e.tid === mark.tid && typeof e.args?.elementCount === "number")
    .map((e) => e.args.elementCount);
}

test("drawing a long note after its load never restyles every block of it at once", { timeout: 240_000 }, async (t) => {
  const { page, problems } = browser;
  const passes = await stylePasses(page, async () => {
    await page.locator('[data-tree-rel="Long.md"]').click();
    await page.waitForFunction(
      () => {
        const editor = document.querySelector("#qm-active-note .ProseMirror");
        return editor && !editor.hasAttribute("data-qm-held") && !editor.hasAttribute("aria-busy") && editor.editor?.state.doc.lastChild?.textContent === "Last words of the long note.";
      },
      null,
      { timeout: 180_000 },
    );
    // The work the end of the load leaves behind.
    await page.waitForTimeout(1500);
    // The blocks far below the view wait for it: scrolled down a few views at a time, the view
    // brings them in a share per frame down to the last.
    const held = await page.locator("#qm-active-note [data-qm-held-block]").count();
    assert.ok(held > 0, "the blocks far below the view are held once the note is whole");
    await waitFor(
      () =>
        page.evaluate(() => {
          const scroller = document.querySelector("#qm-active-note .qm-editor-scroll");
          scroller.scrollTop += 3 * scroller.clientHeight;
          const last = document.querySelector("#qm-active-note .ProseMirror").lastElementChild;
          return getComputedStyle(last).display !== "none" && !document.querySelector("#qm-active-note [data-qm-held-block]");
        }),
      "the view to reach the note's last block",
      120_000,
    );
    await page.waitForTimeout(500);
  });
  const blocks = await page.locator("#qm-active-note .ProseMirror > *").count();
  const shown = await page.evaluate(() => [...document.querySelector("#qm-active-note .ProseMirror").children].every((el) => getComputedStyle(el).display !== "none"));
  t.diagnostic(`${blocks} blocks; the largest style pass restyled ${Math.max(...passes)} elements`);
  assert.ok(shown, "every block is drawn in the end");
  assert.ok(blocks > 4000, `the note has ${blocks} blocks`);
  assert.ok(passes.length > 10, `the trace holds the style passes (${passes.length})`);
  assert.ok(Math.max(...passes) < blocks, `the largest style pass restyled ${Math.max(...passes)} elements of a note of ${blocks} blocks`);
  assert.deepEqual(unexpectedProblems(problems), []);
});
