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

/** The categories that show what a long task did, garbage collection and the page's scripts included. */
export const kCatchCategories = [
  "toplevel",
  "blink.user_timing",
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "disabled-by-default-devtools.timeline.frame",
  "v8",
  "v8.execute",
  "v8.gc",
  "disabled-by-default-v8.gc",
  "blink",
  "blink.gc",
  "disabled-by-default-cppgc",
  "loading",
];

/**
 * What each task of the page's main thread over `minMs` that starts after `afterMs` spent its time
 * on (trace `events` as traced with `kCatchCategories`; times on the page's clock from `anchorMs`):
 * [{startMs, ms, major: [[cause, ms]], parts: [[name, self ms]], gc: [[name, ms]]}], the parts the
 * largest first.
 */
export function whatLongTasksDid(events, anchorMs, minMs, afterMs = -Infinity) {
  const mark = events.find((e) => e.name === "korvane-bench-anchor");
  if (!mark) return [];
  const main = `${mark.pid}:${mark.tid}`;
  const zeroUs = mark.ts - anchorMs * 1000;
  const onMain = events.filter((e) => e.ph === "X" && `${e.pid}:${e.tid}` === main && e.dur !== undefined).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const label = (e) => {
    const d = e.args?.data ?? e.args?.beginData ?? {};
    const where = d.functionName || d.url ? ` ${d.functionName ?? ""}@${String(d.url ?? "").split("/").pop()}:${d.lineNumber ?? ""}` : "";
    return `${e.name}${where}`;
  };
  const found = [];
  for (const task of onMain) {
    if (task.name !== "ThreadControllerImpl::RunTask" || task.dur < minMs * 1000) continue;
    const startMs = (task.ts - zeroUs) / 1000;
    if (startMs < afterMs) continue;
    const end = task.ts + task.dur;
    const inside = onMain.filter((e) => e !== task && e.ts >= task.ts && e.ts + e.dur <= end);
    // Self time: each event's time less that of the events directly within it.
    const self = new Map();
    const stack = [];
    for (const e of inside) {
      while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
      const parent = stack.at(-1);
      if (parent) self.set(parent, (self.get(parent) ?? parent.dur) - e.dur);
      if (!self.has(e)) self.set(e, e.dur);
      stack.push(e);
    }
    const byName = new Map();
    for (const [e, us] of self) byName.set(label(e), (byName.get(label(e)) ?? 0) + us);
    const parts = [...byName].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([n, us]) => [n, Math.round(us / 100) / 10]);
    const gc = inside.filter((e) => /GC|Scavenge|MarkCompact|Sweep/i.test(e.name) && e.dur > 5000).slice(0, 6).map((e) => [e.name, Math.round(e.dur / 100) / 10]);
    // The full collections in it, with what started them ("finalize incremental marking via task" or "via stack guard").
    const major = inside.filter((e) => e.name === "MajorGC").map((e) => [e.args?.type ?? "", Math.round(e.dur / 1000)]);
    found.push({ startMs: Math.round(startMs), ms: Math.round(task.dur / 1000), major, parts, gc });
  }
  return found;
}
