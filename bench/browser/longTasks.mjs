// The renderer main thread's tasks, read from Chromium's trace rather than from the page's own
// long-task observer: the trace sees every task of the thread (style, layout and paint of a frame,
// a parse of the HTML, garbage collection), whichever frame or document it works for.
import { writeFileSync } from "node:fs";

/**
 * Runs `run` while Chromium traces the page's tasks, answers {result, tasks, events, anchor}: every
 * task of the renderer main thread as {startMs, ms}, startMs on the page's `performance.now()` clock
 * (`anchor` ties the two clocks). With `file`, the trace is written there too (DevTools' Performance
 * panel opens it); `categories` replaces the categories traced, and the trace's events are then
 * answered as `events` (null otherwise), to read what a long task did.
 */
export async function tracedTasks(page, run, file = null, categories = null) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  // A light set of categories, so that tracing adds little to what it measures.
  const traced =
    categories ??
    (file
      ? ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8.execute"]
      : ["toplevel", "blink.user_timing"]);
  await cdp.send("Tracing.start", { transferMode: "ReportEvents", categories: traced.join(",") });
  // A mark whose trace time is known ties the trace's clock to the page's.
  const anchor = await page.evaluate(() => {
    const at = performance.now();
    performance.mark("korvane-bench-anchor", { startTime: at });
    return at;
  });
  const result = await run();
  await cdp.send("Tracing.end");
  await done;
  await cdp.detach();
  if (file) writeFileSync(file, JSON.stringify({ traceEvents: events }));
  return { result, tasks: mainThreadTasks(events, anchor), events: categories ? events : null, anchor };
}

function mainThreadTasks(events, anchorMs) {
  const mains = new Set(
    events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`),
  );
  const mark = events.find((e) => e.name === "korvane-bench-anchor" && mains.has(`${e.pid}:${e.tid}`));
  // The page's renderer is the one that holds the mark (another tab has a renderer of its own).
  const main = mark ? `${mark.pid}:${mark.tid}` : [...mains][0];
  const zeroUs = mark ? mark.ts - anchorMs * 1000 : 0;
  return events
    .filter((e) => e.ph === "X" && e.name === "ThreadControllerImpl::RunTask" && `${e.pid}:${e.tid}` === main)
    .map((e) => ({ startMs: (e.ts - zeroUs) / 1000, ms: e.dur / 1000 }));
}

/** The count of tasks over 50 ms and over 100 ms, and the longest, in ms. */
export function taskFigures(tasks) {
  return {
    tasksOver50Ms: tasks.filter((t) => t.ms > 50).length,
    tasksOver100Ms: tasks.filter((t) => t.ms > 100).length,
    longestTaskMs: Math.round(Math.max(0, ...tasks.map((t) => t.ms))),
  };
}
