// Browser timing of pasting a long plain text (100 KB and 1 MB) into a note, side by side with a
// <textarea> on the same page taking the same text, through the loopback bridge in Chromium.
// Run: scripts/with-test-env e2e/run bench/browser/paste.bench.mjs
// Each round pastes into the note (a paste event carrying the text, as the clipboard gives it),
// waits until every line is in and a frame after it is drawn, takes the paste back with undo,
// then puts the same text into a textarea and waits for the frame after it; the rounds alternate.
// It records, per paste, the time to the drawn frame and the page's longest task meanwhile (how
// long the page did not answer input), and prints the medians of the pairs' ratios, ours to the
// textarea, and ours at 1 MB to ours at 100 KB. The figures go to build/bench/browser-paste.json.
// BENCH_PROFILE=/tmp/x.cpuprofile records the page's CPU profile of the last round's largest paste,
// BENCH_TRACE=/tmp/x.json its performance trace.
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { openBrowser } from "../../e2e/lib/harness.mjs";
import { openVault } from "./openVault.mjs";
import { traced } from "./trace.mjs";

const root = process.env.KORVANE_E2E_ROOT;
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const rounds = Number(process.env.KORVANE_BENCH_ROUNDS ?? 3);
const sizes = (process.env.KORVANE_BENCH_PASTE_KB ?? "100,1024").split(",").map((kb) => Number(kb) * 1024);

const median = (values) => {
  const sorted = values.filter((v) => v !== null).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : null;
};
const round2 = (x) => (x === null ? null : Math.round(x * 100) / 100);

function pastedText(bytes) {
  const line = "Plain words of a long pasted text, one line after another, as a log or a transcript is.\n";
  return line.repeat(Math.ceil(bytes / line.length)) + "The last line of the pasted text.";
}

function instrument() {
  const longTasks = (window.__longTasks = []);
  new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => ({ start: e.startTime, duration: e.duration })))).observe({ entryTypes: ["longtask"] });
  const drawn = () => new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
    channel.port2.postMessage(null);
  }));
  const longest = (from) => Math.max(0, ...window.__longTasks.filter((l) => l.start >= from).map((l) => l.duration));
  window.__pasteIntoNote = async (text, lines) => {
    const editor = document.querySelector("#qm-active-note .ProseMirror");
    const data = new DataTransfer();
    data.setData("text/plain", text);
    const at = performance.now();
    editor.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    for (;;) {
      const end = await drawn();
      // Whole once every line is a paragraph of its own (the first joins the caret's).
      if (editor.querySelectorAll(":scope > p").length >= lines) {
        await new Promise((r) => setTimeout(r, 300));
        return { ms: end - at, longestTaskMs: longest(at) };
      }
    }
  };
  window.__pasteIntoTextarea = async (text) => {
    let area = document.getElementById("bench-area");
    if (!area) {
      area = document.body.appendChild(document.createElement("textarea"));
      area.id = "bench-area";
      area.style.cssText = "position:fixed;right:0;bottom:0;width:400px;height:300px;z-index:9999";
    }
    area.value = "";
    area.focus();
    const at = performance.now();
    area.setRangeText(text, 0, 0, "end");
    area.dispatchEvent(new Event("input", { bubbles: true }));
    const end = await drawn();
    await new Promise((r) => setTimeout(r, 300));
    const result = { ms: end - at, longestTaskMs: longest(at) };
    area.value = "";
    area.blur();
    return result;
  };
}

/** Runs `run` under the page's CPU profiler when BENCH_PROFILE names a file for the profile. */
async function profiled(page, run) {
  if (!process.env.BENCH_PROFILE) return run();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  const result = await run();
  writeFileSync(process.env.BENCH_PROFILE, JSON.stringify((await cdp.send("Profiler.stop")).profile));
  await cdp.detach();
  return result;
}

test("pasting a long plain text", { timeout: 1_800_000 }, async (t) => {
  const vault = join(work, "Paste");
  mkdirSync(vault, { recursive: true });
  writeFileSync(join(vault, "Paste.md"), "# Paste\n\nThe caret goes here.\n");
  const { page, close } = await openBrowser();
  try {
    await openVault(page, vault, instrument);
    await page.locator('[data-tree-rel="Paste.md"]').click({ timeout: 60_000 });
    const caret = page.locator("#qm-active-note .ProseMirror p", { hasText: "The caret goes here." });
    const rows = [];
    for (let round = 0; round < rounds; round++) {
      for (const bytes of sizes) {
        const text = pastedText(bytes);
        await caret.click();
        await page.keyboard.press("End");
        const paste = () => page.evaluate(([x, lines]) => window.__pasteIntoNote(x, lines), [text, text.split("\n").length]);
        const last = round === rounds - 1 && bytes === sizes[sizes.length - 1];
        const ours = last ? await profiled(page, () => (process.env.BENCH_TRACE ? traced(page, process.env.BENCH_TRACE, paste) : paste())) : await paste();
        await page.keyboard.press("Control+z");
        await page.waitForFunction(() => document.querySelectorAll("#qm-active-note .ProseMirror > p").length < 5, null, { timeout: 120_000 });
        const area = await page.evaluate((x) => window.__pasteIntoTextarea(x), text);
        rows.push({ round, bytes, ours, textarea: area, ratio: ours.ms / area.ms });
      }
    }
    const at = (bytes) => rows.filter((r) => r.bytes === bytes);
    const pairsOfSizes = [...Array(rounds).keys()].map((r) => at(sizes[1])[r].ours.ms / at(sizes[0])[r].ours.ms);
    const sample = pastedText(sizes[0]);
    const report = {
      rounds,
      workload: {
        what: "plain text in lines of one sentence, pasted at the end of a paragraph of a short note",
        line: sample.slice(0, sample.indexOf("\n")),
        pastes: sizes.map((bytes) => ({ bytes: pastedText(bytes).length, lines: pastedText(bytes).split("\n").length })),
      },
      // The machine's load (1, 5 and 15 minutes) when the figures were taken.
      loadAverage: loadavg().map((x) => Math.round(x * 10) / 10),
    };
    for (const bytes of sizes) {
      const k = `${bytes / 1024}KiB`;
      report[`${k}OursMsMedian`] = Math.round(median(at(bytes).map((r) => r.ours.ms)));
      report[`${k}TextareaMsMedian`] = Math.round(median(at(bytes).map((r) => r.textarea.ms)));
      report[`${k}RatioOfPairs`] = round2(median(at(bytes).map((r) => r.ratio)));
      report[`${k}LongestTaskMsMedian`] = Math.round(median(at(bytes).map((r) => r.ours.longestTaskMs)));
      report[`${k}TextareaLongestTaskMsMedian`] = Math.round(median(at(bytes).map((r) => r.textarea.longestTaskMs)));
    }
    report.oneMiBTo100KiBRatioOfPairs = round2(median(pairsOfSizes));
    report.goals = { toTextarea: 3, oneMiBTo100KiB: 12 };
    t.diagnostic(JSON.stringify(report));
    const out = join(root, "build", "bench");
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, "browser-paste.json"), JSON.stringify({ ...report, rows }, null, 2) + "\n");
  } finally {
    await close();
  }
});
