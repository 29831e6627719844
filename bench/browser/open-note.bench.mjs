// Browser timing of opening long notes in the editor, through the loopback bridge in Chromium:
// a 256 KiB and a 1 MiB note (KORVANE_BENCH_NOTE_KB="256,1024"), each clicked in the file tree,
// then a short note, then the long one again, a few rounds; then each of a table of costly notes
// (nesting, brackets and emphasis by the hundred thousand, one huge line or table, an alias bomb).
// Run: scripts/with-test-env e2e/run bench/browser/open-note.bench.mjs
// For each opening it records the time from the click to the note_read answer, to the first block
// of the note in the editor (the first screen readable), and to its last block drawn (the whole
// note on the page); and the main thread's tasks read from Chromium's trace, from the click to a
// second after that: those over 50 ms and over 100 ms that start after the first block, and the
// longest. The times of the two sizes give how the cost grows with the note. A costly note counts
// as shown once its first block or its source is on screen. The whole note is every block in the
// editor: those far below the view are drawn only as the view nears them, so the bench also
// prints how many are still held a second after, and the tasks of a Ctrl+End right after, which
// draws all of them at once.
// BENCH_PROFILE=/tmp/x.cpuprofile records the page's CPU profile of an opening of the
// largest note (the last round's, or BENCH_TRACE_ROUND's, counted from 0), BENCH_TRACE=/tmp/x.json
// its full trace; BENCH_HEAP_PROFILE=/tmp/x.heapprofile (with BENCH_PROFILE) samples every allocation
// of that opening. BENCH_CATCH=100 traces every opening of the long note with garbage collection
// and the page's scripts and prints, for each task over 100 ms after the first block, what it spent
// its time on (the full collections in it and their cause) and the long animation frames with the
// scripts Chromium names for them; BENCH_CATCH_DIR=/tmp/dir keeps the trace of each such opening.
// The figures go to the test's diagnostics and to build/bench/browser-open-note.json.
// Measured on the shared 8-core machine at a load average of 10 to 27, three rounds, medians:
// 256 KiB: first block 96-136 ms, then 9-20 tasks over 50 ms, none over 100 ms, longest 73-90 ms
// (before the hold-back kept its one rule on the page: 1 over 100 ms, longest 112-168 ms).
// 1 MiB (12,855 blocks): first block 135-210 ms, whole note 9.5-12.5 s, then 72-100 tasks over
// 50 ms and 11-21 over 100 ms, longest 297-364 ms (before: 12-14 over 100 ms, longest 419-509 ms,
// and the frame that ended the hold restyled every block: 28,277 elements in one style pass for
// a note of 13,983 blocks).
// What is left over 100 ms: the frames that draw the last shares, since each frame costs the
// browser a walk of every block on the page (the check of each content-visibility block against
// the view, layout of the editor, the hover hit test and paint: 100-250 ms for 12,000 blocks at
// such a load, as every frame that types into such a note does), and one full garbage collection
// in a slice of the load (240-700 ms). 2,142 code blocks held 2,142 language options.
// With the far blocks held until the view nears them (1 MiB, one round each, interleaved with the
// build before, load average 21-47): after the first block 1-17 tasks over 100 ms, longest
// 105-153 ms, whole note 8.8-17.2 s, against 21-47 tasks, 180-698 ms and 15.4-24.9 s before;
// Ctrl+End right after the opening: longest 0.5-1.4 s against 0.3-0.45 s, since it draws every
// held block in one frame.
// With each slice of the load bounded by its measured cost (blocks drawn a share at a time, not a
// whole piece of text), each size alone in a fresh vault, three rounds, interleaved with the build
// before at a load average of 18-29: 1 MiB after the first block 56 tasks over 50 ms, 3 over 100 ms,
// longest 113 ms (before: 144, 22, 386 ms), whole note 22.0 s (16.3 s); 256 KiB 7, 0, 73 ms (30,
// 1, 110 ms), whole note 3.9 s (3.4 s). What is left: each draw of the load walks every block of
// the note (the editor's update of its children), so the slices at the end of a MiB draw fewer
// blocks and the whole takes 5.7x the 256 KiB one for 4x the text; garbage collection in a slice.
// With each slice either parsing or drawing, a draw as full as three quarters of the slice allow
// and weighed by its blocks' content (each size alone, five rounds a run, runs of the two builds
// in turn, 2 cores, load average 6-33; every round pooled, medians): 1 MiB whole note 4.5 s
// (before: 6.2 s), after the first block 1 task over 50 ms (9), longest 52 ms (70 ms), a round
// with a task over 100 ms 3 of 20 (11 of 35); 256 KiB 1.06 s (1.20 s), 0 (2), 48 ms (59 ms),
// 1 of 20 (1 of 35). 1 MiB against 256 KiB: 4.3x the time (5.1x). What is left over 100 ms: a
// full garbage collection in a slice (40 ms and its marking steps), a few rare tasks of 300-600 ms
// seen before the change too, and Ctrl+End right after the opening (about 400 ms, unchanged).
// Beyond the walk, what still grows faster than the note: Chromium's form scan after each change
// of the page, which reads every code block's language picker (0.1 s at 256 KiB, 0.9 s at 1 MiB),
// and the code highlighter adding to one set of decorations for the whole note at each draw.
// With each code block's closed language picker a button, not a form control (1 MiB, three runs
// of three rounds, the two builds in turn, 2 cores, load average 5-7; every round pooled, medians
// of 9): after the first block 8 tasks over 50 ms (before: 16), 1 over 100 ms (1), longest 179 ms
// (207 ms), a round with a task over 100 ms 6 of 9 (7 of 9), whole note 9.0 s (9.0 s); no form
// control and no language option on the page (2,142 before). The rare tasks of 450-750 ms stay,
// in about one round in three for either build, so they do not come from the form scan.
// What the tasks over 100 ms after the first block are (1 MiB, 190,644 nodes in the editor once
// whole; twelve rounds traced with garbage collection, 2 cores, load average 17-19): in 6 rounds of
// 12, one task each, 148-481 ms, and every one holds a full collection of the garbage, started when
// the page's two heaps together (the scripts' and the page's elements') near their limit, with about
// 30 MB to spare. The collection's last step, which the page cannot put off, took 22-287 ms, most of
// it marking the page's elements (the note's whole tree, held blocks included, since a held block
// is drawn and only hidden); the rest of the task is the slice slowed by the marking steps before it.
// A round without such a task is one whose collection came early in the load, while the tree was
// small (22 ms). At 256 KiB (48,066 nodes) the same last step took 51-104 ms, in 2 rounds of 8.
// Read with the elements' own collector traced: that step is its marking of the elements the
// concurrent marking did not reach (92-108 ms of concurrent marking in the 2 s before, 292 ms
// left for the step in one round) and, in another, 157 ms of its passes over weakly keyed tables.
// Clicking the tree's rows from the page's own world instead of through Playwright's locators,
// whose search walks the page's elements from a world of its own, changed nothing (a round with a
// task over 100 ms 6 of 10 against 5 of 10).
// Leaving the page idle does not help: with a 40 ms pause after every slice, with slices of 20 ms,
// or with a pause of 150 ms after a slice that ran long, the collection still ended in a task of
// its own of 300-480 ms, once its marking of the scripts' heap was done. The
// opening allocates about 460 MB of script objects for the MiB (the reader 240 MB: its lexer, the
// trip through HTML and a page parser per piece, the documents' JSON; the drawing 207 MB), and the
// page parser's documents add garbage of the page's own. So the length of the collection follows
// the size of the note's tree on the page, not the pace of the load. Side by side (1 MiB, two runs
// of eight rounds each, in turn, 2 cores, load average 16-32): a round with a task over 100 ms
// 3 of 16 as the load runs now (whole note 3.3-5.7 s), 4 of 16 with 20 ms slices and the 150 ms
// pause after a long one (7.1-9.0 s), 6 of 16 with a 40 ms pause after every slice (10.1-14.7 s).
// BENCH_NODES=1 prints the note's nodes grouped by the kind of top-level block they are in and
// by their own kind. The 1 MiB note once whole: 190,644 nodes; code blocks 51,408 (24 each, 15 of
// them the highlighter's token elements and the text they split), task lists 49,266 (23 each:
// every item a label, a box, a span and a div around its paragraph), tables 42,840 (20 each),
// paragraphs 36,418 (17 each, with their marks and links), quotes 6,426, headings 4,284; by kind,
// text nodes 68,547 and paragraphs 19,280, then the task items' four elements 6,426 each.
// Highlighting only the code of the blocks drawn, held ones left plain until drawn again, took the
// tree to 158,649 nodes (code blocks 19,413) but was no better (1 MiB, six runs of two rounds, the
// two builds in turn, 4 cores, load average 1.6-7.0; every round pooled, medians of 12): after the
// first block 5 tasks over 50 ms (before: 0), a round with a task over 100 ms 2 of 12 (0 of 12),
// longest 66 ms (48 ms); whole note 3.9 s (4.9 s); Ctrl+End right after the opening 0.78-1.28 s
// (0.26-0.41 s), as it highlights every held code block at once. It stays out.
// With a held block drawn as one empty element until it is drawn for real (the editor's own record
// of it made only then too), against the build before, 1 MiB, BENCH_CATCH=100, 2 cores, load
// average 2-21: a round with a task over 100 ms after the first block 7 of 36 over four runs of 12,
// 12, 6 and 6 rounds (1, 2, 1, 3; before: 5 of 12, 113-1865 ms), each a full collection in a slice of the load
// (122-674 ms to finalize its marking, most of it its passes over weakly keyed tables); longest
// 56-58 ms (67 ms); whole note 2.7-5.8 s, run medians (4.8 s); first block 105-190 ms (92 ms);
// 13,604 nodes in the editor a second after (190,644), 12,799 of 12,855 blocks held. 256 KiB, five
// runs of four rounds in turn with the build before: a round with a task over 100 ms 1 of 20 (6 of
// 20), whole note 0.86-1.38 s (1.45-2.30 s), 3,983 nodes (48,066). What it costs: Ctrl+End right
// after the opening draws every held block in one task, 1.4-3.4 s at 1 MiB (0.23-0.53 s) and
// 0.52-1.05 s at 256 KiB (0.11-0.14 s); so does a caret remembered deep in the note when it is
// opened again (with both sizes in a run, the 1 MiB note reopened at the 256 KiB note's end drew
// 3,284 blocks in the last slice of its load: 300-400 ms, then 270-360 ms of style and layout).
// With the held blocks spans anywhere in the note, a jump drawing only the blocks around where it
// lands and the rest drawn in shares as the view nears them, each share found by stepping through
// the blocks by index (before, each block looked up by its position: 600 ms of the 773 ms frame
// after Ctrl+End), against main's head: 1 MiB, three runs of four rounds each side, the two builds
// in turn, 2 cores, load average 5-14; every round pooled, medians of 12: a round with a task over
// 100 ms after the first block 1 of 12 (main: 6 of 12, 108-882 ms), that one a marking step of the
// garbage collection in a slice of the load (162 ms); whole note 3.0 s (4.7 s); Ctrl+End right
// after the opening longest task 147-162 ms (314-405 ms).
// With only the first block of each run of held blocks laid out, of the whole run's estimated
// height, the others not displayed (the same way, load average 15-31): a round with a task over
// 100 ms 3 of 12 (main: 6 of 12, 146-567 ms), each a full collection of the garbage in the third
// opening of a run (126-201 ms, most of it the elements' collector's passes over weakly keyed
// tables); whole note 3.8 s (7.6 s); Ctrl+End right after the opening 80-133 ms (450-505 ms).
// Highlighting only the code blocks the view comes within two views of (the note's first
// positions and a print take every one) and each task item's box without the label and hidden
// span around it took the MiB's tree to 146,427 nodes (code blocks 20,043, task lists 36,414), with
// the same pixels; yet the rounds with a task over 100 ms did not change (1 MiB, twelve rounds a
// run, runs of the builds in turn, 2 cores, load average 10-30): 12 of 36 (before: 16 of 48), whole
// note 3.3-5.0 s (4.1-5.1 s), Ctrl+End 254-469 ms (349-431 ms). Keeping each block's JSON on the
// block instead of in weak maps changed nothing either (6 of 12): the passes over weakly keyed
// tables are the page's own (its elements' collector), not the scripts' weak maps. Most of those
// collections end in the first 1.5 s of the load, while the note's tree is still small, so what
// they mark is not mostly that tree. Clicking the rows from the page's world with the mouse rather
// than through Playwright's locators: 6 of 24 rounds, against 6 of 12 before.
// The peers: a bare Tiptap setContent of the same text in the editor bench page, drawn as a long
// note, from its parsed document (the floor) and from marked's HTML of the text.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridge, openBrowser } from "../../e2e/lib/harness.mjs";
import { costlyNotes, longNote } from "./notes.mjs";
import { taskFigures, tracedTasks } from "./longTasks.mjs";
import { kCatchCategories, whatLongTasksDid } from "./trace.mjs";

const root = process.env.KORVANE_E2E_ROOT;
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const sizes = (process.env.KORVANE_BENCH_NOTE_KB ?? "256,1024").split(",").map(Number);
const rounds = Number(process.env.KORVANE_BENCH_ROUNDS ?? 3);
// BENCH_COSTLY=0 leaves the costly notes out, BENCH_FLOOR=0 the bare setContent peers.
const withCostly = process.env.BENCH_COSTLY !== "0";
const withFloor = process.env.BENCH_FLOOR !== "0";
// The round of the largest note whose profile and trace are recorded (the last by default).
const tracedRound = process.env.BENCH_TRACE_ROUND === undefined ? rounds - 1 : Number(process.env.BENCH_TRACE_ROUND);
// BENCH_CATCH=100 traces every opening with the categories that show garbage collection and the
// page's scripts, and prints what each task over so many ms after the first block spent its time on.
const catchMs = process.env.BENCH_CATCH ? Number(process.env.BENCH_CATCH) : null;

/** Times each opening from the click on a tree row of a note named in `window.__watch`. */
function instrument() {
  window.__opening = null;
  // The long animation frames, with the scripts Chromium names for each (those over 100 ms).
  window.__longFrames = [];
  try {
    new PerformanceObserver((list) => {
      for (const f of list.getEntries()) {
        if (f.duration <= 100) continue;
        window.__longFrames.push({
          startMs: Math.round(f.startTime),
          ms: Math.round(f.duration),
          renderStartMs: Math.round(f.renderStart - f.startTime),
          styleAndLayoutMs: Math.round(f.startTime + f.duration - f.styleAndLayoutStart),
          blockingMs: Math.round(f.blockingDuration),
          scripts: f.scripts.map((s) => ({
            invoker: s.invoker,
            source: `${s.sourceFunctionName}@${s.sourceURL.split("/").pop()}:${s.sourceCharPosition}`,
            ms: Math.round(s.duration),
            forcedLayoutMs: Math.round(s.forcedStyleAndLayoutDuration),
          })),
        });
      }
    }).observe({ type: "long-animation-frame", buffered: true });
  } catch {
    // A browser without long animation frames: no attribution.
  }
  document.addEventListener(
    "click",
    (event) => {
      const row = event.target instanceof Element ? event.target.closest("[data-tree-rel]") : null;
      if (row && row.getAttribute("data-tree-rel") === window.__watch) window.__opening = { rel: window.__watch, clickAt: performance.now() };
    },
    true,
  );
  const text = (snippet) => [...document.querySelectorAll(".ProseMirror p")].some((p) => p.textContent === snippet);
  // The last words close the note: only its last few blocks are looked at, so that watching a
  // note that grows piece by piece does not cost more with every piece.
  const last = (snippet) => {
    const editor = document.querySelector(".ProseMirror");
    // While a long note loads, the blocks after its first piece are not in the note yet. Once it
    // is whole, those far below the view are drawn only as the view nears them (or the caret goes
    // there), each an empty element until then: the note counts as whole when every block is in
    // the editor's document, drawn or not.
    if (!editor || editor.hasAttribute("data-qm-held") || editor.hasAttribute("aria-busy")) return false;
    const doc = editor.editor?.state.doc;
    for (let i = (doc?.childCount ?? 0) - 1; i >= 0 && i >= doc.childCount - 3; i--) if (doc.child(i).textContent === snippet) return true;
    return false;
  };
  // A costly note is shown once its source or the first block of its text is on screen.
  const shown = (rel) => {
    const host = document.querySelector("#qm-active-note");
    if (!host || host.getAttribute("data-rel") !== rel) return false;
    if (host.querySelector(".qm-raw-block, textarea.qm-raw-editor")) return true;
    const first = host.querySelector(".ProseMirror")?.firstElementChild;
    return Boolean(first && first.textContent.trim() !== "");
  };
  new MutationObserver(() => {
    const o = window.__opening;
    if (!o || o.lastMs !== undefined) return;
    if (o.rel !== "Long.md") {
      if (shown(o.rel)) o.firstMs = o.lastMs = performance.now() - o.clickAt;
      return;
    }
    if (o.firstMs === undefined && text("First words of the long note.")) o.firstMs = performance.now() - o.clickAt;
    if (o.firstMs !== undefined && last("Last words of the long note.")) o.lastMs = performance.now() - o.clickAt;
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["data-qm-held", "aria-busy"] });
}

/**
 * The peers, in an editor drawn as the app draws a long note (the editor bench page, medians of
 * the rounds): a bare Tiptap `setContent` of the same text's document, parsed beforehand (the
 * floor), and of the HTML that marked makes of the text, which Tiptap parses itself.
 */
async function bareSetContent(note) {
  const { withBenchPage } = await import(join(root, "web", "scripts", "benchPage.mjs"));
  let result = null;
  await withBenchPage(join(root, "web", "editor", "bench"), async (page, base) => {
    await page.addInitScript((text) => {
      window.__benchNote = text;
    }, note);
    await page.goto(`${base}?runs=${rounds}&long&floorOnly`, { waitUntil: "commit" });
    await page.waitForFunction(() => document.getElementById("out")?.textContent?.startsWith("{"), null, { timeout: 600_000 });
    result = JSON.parse(await page.textContent("#out"));
  });
  return result;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

/**
 * Clicks `rel` in the tree, waits until the page has shown it (and a second more: the work the
 * opening leaves behind counts too), and answers its times with the tasks after the first block.
 */
async function openAndTime(page, rel, { profileFile = null, traceFile = null, caught = null } = {}) {
  await page.evaluate((r) => {
    window.__watch = r;
    window.__opening = null;
  }, rel);
  const profile = profileFile ? await page.context().newCDPSession(page) : null;
  if (profile) {
    await profile.send("Profiler.enable");
    await profile.send("Profiler.start");
  }
  // BENCH_HEAP_PROFILE=/tmp/x.heapprofile samples every allocation of the same opening, the
  // collected ones too.
  const heap = profileFile && process.env.BENCH_HEAP_PROFILE ? profile : null;
  if (heap) {
    await heap.send("HeapProfiler.enable");
    await heap.send("HeapProfiler.startSampling", { samplingInterval: 16384, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
  }
  const { tasks, events, anchor } = await tracedTasks(
    page,
    async () => {
      await page.locator(`[data-tree-rel="${rel}"]`).click({ timeout: 30_000 });
      await page.waitForFunction(() => window.__opening?.lastMs !== undefined, null, { timeout: rel === "Long.md" ? 300_000 : 60_000 });
      await page.waitForTimeout(1000);
    },
    traceFile,
    caught ? kCatchCategories : null,
  );
  if (heap) writeFileSync(process.env.BENCH_HEAP_PROFILE, JSON.stringify((await heap.send("HeapProfiler.stopSampling")).profile));
  if (profile) writeFileSync(profileFile, JSON.stringify((await profile.send("Profiler.stop")).profile));
  const o = await page.evaluate(() => window.__opening);
  const read = await page.evaluate(() => {
    const e = performance.getEntriesByType("resource").filter((r) => new URL(r.name).pathname.endsWith("/ipc/note_read")).at(-1);
    return e ? e.responseEnd : null;
  });
  // A code block's language list is drawn only once its picker is opened: one option each until then.
  const pickers = await page.evaluate(() => ({
    codeBlocks: document.querySelectorAll("#qm-active-note .qm-codeblock").length,
    options: document.querySelectorAll("#qm-active-note .qm-codeblock option").length,
  }));
  pickers.heldBlocks = await page.evaluate(() => document.querySelectorAll("#qm-active-note [data-qm-held-block]").length);
  pickers.blocks = await page.evaluate(() => document.querySelector("#qm-active-note .ProseMirror")?.childElementCount ?? 0);
  // The note's share of the page's elements and text nodes, which every full collection of the garbage walks.
  pickers.nodes = await page.evaluate(() => {
    const editor = document.querySelector("#qm-active-note .ProseMirror");
    if (!editor) return 0;
    let n = 0;
    for (const walk = document.createTreeWalker(editor); walk.nextNode(); ) n++;
    return n;
  });
  // The same nodes grouped by the kind of top-level block they are in and by their own kind
  // (tag and first class), the largest first: what makes the tree as big as it is.
  pickers.nodeKinds = await page.evaluate(() => {
    const editor = document.querySelector("#qm-active-note .ProseMirror");
    const kindOf = (n) => (n.nodeType === 3 ? "#text" : n.nodeType === 1 ? `${n.localName}${n.classList[0] ? "." + n.classList[0] : ""}` : `#${n.nodeType}`);
    const byBlock = {};
    const byKind = {};
    for (const block of editor?.children ?? []) {
      let n = 1;
      byKind[kindOf(block)] = (byKind[kindOf(block)] ?? 0) + 1;
      for (const walk = document.createTreeWalker(block); walk.nextNode(); n++) byKind[kindOf(walk.currentNode)] = (byKind[kindOf(walk.currentNode)] ?? 0) + 1;
      const b = (byBlock[kindOf(block)] ??= { blocks: 0, nodes: 0 });
      b.blocks++;
      b.nodes += n;
    }
    const top = (o, key) => Object.fromEntries(Object.entries(o).sort((x, y) => key(y[1]) - key(x[1])).slice(0, 20));
    return { byBlock: top(byBlock, (v) => v.nodes), byKind: top(byKind, (v) => v) };
  });
  const after = tasks.filter((t) => t.startMs > o.clickAt + o.firstMs);
  const figures = taskFigures(after);
  if (caught) {
    caught.tasks = whatLongTasksDid(events, anchor, catchMs, o.clickAt + o.firstMs).map((t) => ({ ...t, startMs: t.startMs - Math.round(o.clickAt) }));
    // BENCH_CATCH_DIR keeps the whole trace of each opening with such a task.
    if (caught.tasks.length && process.env.BENCH_CATCH_DIR) writeFileSync(join(process.env.BENCH_CATCH_DIR, `caught-${Math.round(o.clickAt)}.json`), JSON.stringify({ traceEvents: events }));
    caught.frames = (await page.evaluate(() => window.__longFrames.splice(0))).filter((f) => f.startMs > o.clickAt + o.firstMs).map((f) => ({ ...f, startMs: f.startMs - Math.round(o.clickAt) }));
  }
  return {
    readAnsweredMs: read !== null && read > o.clickAt ? Math.round(read - o.clickAt) : null,
    firstBlockMs: Math.round(o.firstMs),
    lastBlockMs: Math.round(o.lastMs),
    longestTaskMs: taskFigures(tasks.filter((t) => t.startMs >= o.clickAt)).longestTaskMs,
    tasksOver50MsAfterFirstBlock: figures.tasksOver50Ms,
    tasksOver100MsAfterFirstBlock: figures.tasksOver100Ms,
    longestTaskAfterFirstBlockMs: figures.longestTaskMs,
    ...pickers,
  };
}

test("opening long and costly notes", { timeout: 1_800_000 }, async (t) => {
  const vault = join(work, "LongNotes");
  mkdirSync(vault, { recursive: true });
  writeFileSync(join(vault, "Short.md"), "# Short\n\nA short note.\n");
  const costly = withCostly ? costlyNotes() : {};
  writeFileSync(join(vault, "Long.md"), longNote(sizes[0] * 1024));

  const { page, close } = await openBrowser();
  const report = { sizes: [], costly: [], goals: { firstScreenMs: 1000, longestTaskAfterFirstBlockMs: 100, lastBlockToFloor: 1.5 } };
  try {
    await page.addInitScript(instrument);
    await page.addInitScript((k) => Object.assign(window, k), JSON.parse(process.env.BENCH_KNOBS ?? "{}"));
    await page.goto(bridge.pageUrl);
    await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
    await bridge.control("POST", "/test/dialog", vault);
    await page.getByRole("button", { name: "I already have notes" }).click();
    await page.getByRole("tree", { name: "File tree" }).waitFor({ timeout: 60_000 });
    const showShort = async () => {
      await page.locator('[data-tree-rel="Short.md"]').click({ timeout: 30_000 });
      await page.locator(".ProseMirror p", { hasText: "A short note." }).waitFor({ timeout: 300_000 });
    };

    for (const kb of sizes) {
      const note = longNote(kb * 1024);
      const rows = [];
      for (let round = 0; round < rounds; round++) {
        // Each round's text differs a little, so that the editor never brings back the state it
        // kept of the last opening and every round times a fresh load.
        writeFileSync(join(vault, "Long.md"), round === 0 ? note : note.replace("# Long note\n", `# Long note ${round}\n`));
        await showShort();
        const lastOne = kb === Math.max(...sizes) && round === tracedRound;
        const caught = catchMs === null ? null : {};
        rows.push(await openAndTime(page, "Long.md", { caught, ...(lastOne ? { profileFile: process.env.BENCH_PROFILE, traceFile: process.env.BENCH_TRACE } : {}) }));
        if (process.env.BENCH_NODES) t.diagnostic(`${kb} KiB round ${round}: ${rows.at(-1).nodes} nodes in the editor ${JSON.stringify(rows.at(-1).nodeKinds)}`);
        if (caught) t.diagnostic(`${kb} KiB round ${round}: ${rows.at(-1).nodes} nodes in the editor; tasks over ${catchMs} ms after the first block ${JSON.stringify(caught.tasks)}; long frames ${JSON.stringify(caught.frames)}`);
      }
      // Then Ctrl+End in the note just opened: the jump draws every block held below the view.
      // BENCH_END_PROFILE=/tmp/x.cpuprofile records the page's CPU profile of that Ctrl+End,
      // BENCH_END_TRACE=/tmp/x.json its full trace.
      const endProfile = process.env.BENCH_END_PROFILE ? await page.context().newCDPSession(page) : null;
      const end = await tracedTasks(
        page,
        async () => {
          await page.locator("#qm-active-note .ProseMirror p", { hasText: "First words of the long note." }).click();
          if (endProfile) {
            await endProfile.send("Profiler.enable");
            await endProfile.send("Profiler.start");
          }
          const at = await page.evaluate(() => performance.now());
          await page.keyboard.press("Control+End");
          await page.waitForTimeout(1000);
          return at;
        },
        process.env.BENCH_END_TRACE ?? null,
      );
      if (endProfile) writeFileSync(process.env.BENCH_END_PROFILE, JSON.stringify((await endProfile.send("Profiler.stop")).profile));
      const endJump = taskFigures(end.tasks.filter((t) => t.startMs >= end.result));
      const floor = withFloor ? await bareSetContent(note) : { floorSetContentMs: NaN, floorFromTextMs: NaN };
      const lastBlockMsMedian = median(rows.map((r) => r.lastBlockMs));
      const size = {
        kb,
        bytes: Buffer.byteLength(note),
        rounds,
        firstBlockMsMedian: median(rows.map((r) => r.firstBlockMs)),
        lastBlockMsMedian,
        tasksOver50MsAfterFirstBlockMedian: median(rows.map((r) => r.tasksOver50MsAfterFirstBlock)),
        tasksOver100MsAfterFirstBlockMedian: median(rows.map((r) => r.tasksOver100MsAfterFirstBlock)),
        longestTaskAfterFirstBlockMsMedian: median(rows.map((r) => r.longestTaskAfterFirstBlockMs)),
        roundsWithTaskOver100Ms: rows.filter((r) => r.tasksOver100MsAfterFirstBlock > 0).length,
        nodes: rows.at(-1).nodes,
        blocks: rows.at(-1).blocks,
        blocksHeldAfterOpening: rows.at(-1).heldBlocks,
        ctrlEnd: endJump,
        codeBlocks: rows.at(-1).codeBlocks,
        languageOptions: rows.at(-1).options,
        floorSetContentMs: floor.floorSetContentMs,
        floorFromTextMs: floor.floorFromTextMs,
        lastBlockToFloor: Number((lastBlockMsMedian / floor.floorSetContentMs).toFixed(2)),
        lastBlockToFloorFromText: Number((lastBlockMsMedian / floor.floorFromTextMs).toFixed(2)),
        rows,
      };
      report.sizes.push(size);
      t.diagnostic(
        `${kb} KiB: first block ${size.firstBlockMsMedian} ms, whole note ${lastBlockMsMedian} ms (${size.lastBlockToFloor}x the bare setContent), ` +
          `after the first block ${size.tasksOver50MsAfterFirstBlockMedian} tasks over 50 ms, ${size.tasksOver100MsAfterFirstBlockMedian} over 100 ms, ` +
          `longest ${size.longestTaskAfterFirstBlockMsMedian} ms; a task over 100 ms in ${size.roundsWithTaskOver100Ms} of ${rounds} rounds; ` +
          `${size.nodes} nodes in the editor; ${size.blocks} blocks, ${size.blocksHeldAfterOpening} of them held below the view a second after; ` +
          `then Ctrl+End: ${endJump.tasksOver100Ms} tasks over 100 ms, longest ${endJump.longestTaskMs} ms; ${size.codeBlocks} code blocks with ${size.languageOptions} language options on the page (medians of ${rounds}; per round ${JSON.stringify(rows.map((r) => [r.firstBlockMs, r.lastBlockMs, r.tasksOver50MsAfterFirstBlock, r.tasksOver100MsAfterFirstBlock, r.longestTaskAfterFirstBlockMs]))})`,
      );
    }
    if (report.sizes.length > 1) {
      const [a, b] = [report.sizes[0], report.sizes.at(-1)];
      report.growth = { sizeRatio: Number((b.bytes / a.bytes).toFixed(2)), wholeNoteRatio: Number((b.lastBlockMsMedian / a.lastBlockMsMedian).toFixed(2)) };
      t.diagnostic(`${b.kb} KiB against ${a.kb} KiB: ${report.growth.sizeRatio}x the text, ${report.growth.wholeNoteRatio}x the time to the whole note`);
    }

    // Each costly note comes into the vault just before it is opened, as one arriving by sync.
    for (const name of Object.keys(costly)) {
      await showShort();
      const rel = `Costly ${name}.md`;
      writeFileSync(join(vault, rel), costly[name]);
      await page.locator(`[data-tree-rel="${rel}"]`).waitFor({ timeout: 60_000 });
      let timed;
      try {
        timed = await openAndTime(page, rel);
      } catch (error) {
        // A page that never shows the note answers nothing more: the notes after it are not timed.
        t.diagnostic(`costly ${name}: not shown (${String(error.message).split("\n")[0]})`);
        report.costly.push({ name, bytes: Buffer.byteLength(costly[name]), shown: false });
        break;
      }
      const row = { name, bytes: Buffer.byteLength(costly[name]), ...timed };
      row.source = await page.locator("#qm-active-note .qm-raw-block, #qm-active-note textarea.qm-raw-editor").count().then((n) => n > 0);
      report.costly.push(row);
      t.diagnostic(
        `costly ${name} (${row.bytes} bytes): shown ${row.source ? "as its source" : "in the editor"} in ${row.firstBlockMs} ms, ` +
          `then ${row.tasksOver50MsAfterFirstBlock} tasks over 50 ms, ${row.tasksOver100MsAfterFirstBlock} over 100 ms, longest ${row.longestTaskAfterFirstBlockMs} ms; longest from the click ${row.longestTaskMs} ms`,
      );
    }
    t.diagnostic(JSON.stringify({ ...report, sizes: report.sizes.map(({ rows, ...rest }) => rest) }));
    const out = join(root, "build", "bench");
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, "browser-open-note.json"), JSON.stringify(report, null, 2) + "\n");
  } finally {
    await close();
  }
});
