// Waiting for the interface to finish reacting to a change made from outside: the watcher's
// events make the page scan the tree and refresh the index, and a control clicked meanwhile may
// be drawn again under the pointer.
import { bridge } from "./harness.mjs";

const rescanCommands = new Set(["tree_scan", "index_delta", "index_snapshot"]);

/**
 * Resolves once the page has made no tree scan or index refresh for `quietMs`, polling the
 * bridge's call log; fails after `timeout` ms of continued rescanning.
 */
export async function rescansSettled(quietMs = 600, timeout = 15_000) {
  const deadline = Date.now() + timeout;
  const count = async () => (await bridge.calls()).filter((c) => rescanCommands.has(c.cmd)).length;
  let last = await count();
  let quietSince = Date.now();
  while (Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = await count();
    if (now !== last) {
      last = now;
      quietSince = Date.now();
    } else if (Date.now() - quietSince >= quietMs) return;
  }
  throw new Error("timed out waiting for the tree scans to settle");
}
