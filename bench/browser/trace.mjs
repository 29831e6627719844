// Chromium's performance trace of a page for the browser benchmarks, through the DevTools protocol.
import { writeFileSync } from "node:fs";

/**
 * Records the trace (the timeline's categories) while `run` goes on and writes it to `file`, which
 * DevTools' Performance panel opens; answers what `run` answers.
 */
export async function traced(page, file, run) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    transferMode: "ReportEvents",
    // BENCH_TRACE_CATEGORIES adds categories, such as disabled-by-default-devtools.timeline.invalidationTracking.
    categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8.execute", process.env.BENCH_TRACE_CATEGORIES]
      .filter(Boolean)
      .join(","),
  });
  const result = await run();
  await cdp.send("Tracing.end");
  await done;
  writeFileSync(file, JSON.stringify({ traceEvents: events }));
  await cdp.detach();
  return result;
}
