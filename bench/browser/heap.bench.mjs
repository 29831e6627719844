// What the page holds in its script heap at rest with a generated vault open (10,000 notes unless
// KORVANE_BENCH_NOTES says otherwise), through the loopback bridge in Chromium: after the vault is
// open and the page has been left KORVANE_BENCH_SETTLE_S seconds (default 30), a heap snapshot is
// taken and summed by constructor (self sizes), with the largest strings and the count of DOM nodes.
// Run: scripts/with-test-env e2e/run bench/browser/heap.bench.mjs
// The summary goes to the test's diagnostics and to build/bench/browser-heap.json.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { openBrowser } from "../../e2e/lib/harness.mjs";
import { openVault } from "./openVault.mjs";

const root = process.env.KORVANE_E2E_ROOT;
const work = process.env.KORVANE_E2E_WORK ?? "/tmp";
const noteCount = Number(process.env.KORVANE_BENCH_NOTES ?? 10_000);
const settleS = Number(process.env.KORVANE_BENCH_SETTLE_S ?? 30);

const MiB = (bytes) => Math.round((bytes / 1048576) * 100) / 100;

/**
 * The largest single objects of a snapshot (arrays, maps, strings) with what holds each: the
 * holder's type and name and the edge's name, two holders deep, so a large list can be told by
 * the store or view that keeps it.
 */
function largestWithHolders(snapshot, count) {
  const { node_fields: fields, node_types: types, edge_fields: edgeFields, edge_types: edgeTypes } = snapshot.snapshot.meta;
  const width = fields.length;
  const edgeWidth = edgeFields.length;
  const [typeAt, nameAt, sizeAt, edgesAt] = ["type", "name", "self_size", "edge_count"].map((f) => fields.indexOf(f));
  const [edgeTypeAt, edgeNameAt, edgeToAt] = ["type", "name_or_index", "to_node"].map((f) => edgeFields.indexOf(f));
  const { nodes, edges, strings } = snapshot;
  const sizes = [];
  for (let at = 0; at < nodes.length; at += width) sizes.push([at, nodes[at + sizeAt]]);
  sizes.sort((a, b) => b[1] - a[1]);
  const wanted = new Map(sizes.slice(0, count).map(([at]) => [at, []]));
  const label = (at) => `${types[0][nodes[at + typeAt]]}:${strings[nodes[at + nameAt]].slice(0, 40)}`;
  // Every edge, once, to find the holders of the wanted nodes and then of those holders.
  const holdersOf = (targets) => {
    const found = new Map([...targets].map((at) => [at, []]));
    let edge = 0;
    for (let from = 0; from < nodes.length; from += width) {
      for (let n = nodes[from + edgesAt]; n > 0; n--, edge += edgeWidth) {
        const to = edges[edge + edgeToAt];
        const list = found.get(to);
        if (!list || list.length >= 3) continue;
        const type = edgeTypes[0][edges[edge + edgeTypeAt]];
        if (type === "weak") continue;
        const name = type === "element" || type === "hidden" ? `[${edges[edge + edgeNameAt]}]` : strings[edges[edge + edgeNameAt]];
        list.push({ from, via: name });
      }
    }
    return found;
  };
  const first = holdersOf(wanted.keys());
  const second = holdersOf(new Set([...first.values()].flat().map((h) => h.from)));
  return [...wanted.keys()].map((at) => ({
    node: label(at),
    KiB: Math.round(nodes[at + sizeAt] / 1024),
    heldBy: first.get(at).map((h) => ({
      via: h.via,
      holder: label(h.from),
      heldBy: (second.get(h.from) ?? []).map((g) => `${label(g.from)} .${g.via}`),
    })),
  }));
}

/** Sums a V8 heap snapshot's nodes by type and constructor; keeps the largest strings. */
function summarise(snapshot) {
  const { node_fields: fields, node_types: types } = snapshot.snapshot.meta;
  const width = fields.length;
  const typeAt = fields.indexOf("type");
  const nameAt = fields.indexOf("name");
  const sizeAt = fields.indexOf("self_size");
  const typeNames = types[0];
  const { nodes, strings } = snapshot;
  const groups = new Map();
  const longStrings = [];
  const copies = new Map();
  let total = 0;
  for (let at = 0; at < nodes.length; at += width) {
    const type = typeNames[nodes[at + typeAt]];
    const size = nodes[at + sizeAt];
    total += size;
    const isString = type === "string" || type === "concatenated string" || type === "sliced string";
    const key = isString ? `(${type})` : `${type}:${strings[nodes[at + nameAt]]}`;
    const group = groups.get(key) ?? { count: 0, bytes: 0 };
    group.count++;
    group.bytes += size;
    groups.set(key, group);
    if (type === "string") {
      const value = strings[nodes[at + nameAt]];
      const copy = copies.get(value) ?? { count: 0, bytes: 0 };
      copy.count++;
      copy.bytes += size;
      copies.set(value, copy);
    }
    if (isString && size > 16_384) longStrings.push({ bytes: size, head: strings[nodes[at + nameAt]].slice(0, 80) });
  }
  const top = [...groups]
    .sort((a, b) => b[1].bytes - a[1].bytes)
    .slice(0, 40)
    .map(([key, g]) => ({ key, count: g.count, MiB: MiB(g.bytes) }));
  longStrings.sort((a, b) => b.bytes - a.bytes);
  const largest = largestWithHolders(snapshot, 20);
  // Strings held more than once with the same text: what the copies beyond the first cost.
  let spare = 0;
  for (const copy of copies.values()) if (copy.count > 1) spare += copy.bytes - copy.bytes / copy.count;
  const duplicated = [...copies]
    .filter(([, c]) => c.count > 1)
    .sort((a, b) => b[1].bytes - a[1].bytes)
    .slice(0, 25)
    .map(([value, c]) => ({ head: value.slice(0, 60), count: c.count, KiB: Math.round(c.bytes / 1024) }));
  return {
    totalMiB: MiB(total),
    nodes: nodes.length / width,
    top,
    longStrings: longStrings.slice(0, 15),
    largest,
    distinctStrings: copies.size,
    duplicateCopiesMiB: MiB(spare),
    duplicated,
  };
}

test(`heap at rest with a ${noteCount}-note vault`, { timeout: 900_000 }, async (t) => {
  const vault = join(work, `Heap${noteCount}`);
  execFileSync(join(root, "build", "bench", "korvane_vault_gen"), [vault, String(noteCount)]);
  const { page, close } = await openBrowser();
  try {
    await openVault(page, vault, () => {});
    await page.waitForTimeout(settleS * 1000);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("HeapProfiler.enable");
    await cdp.send("HeapProfiler.collectGarbage");
    const used = await cdp.send("Runtime.getHeapUsage");
    const dom = await cdp.send("Memory.getDOMCounters");
    const chunks = [];
    cdp.on("HeapProfiler.addHeapSnapshotChunk", ({ chunk }) => chunks.push(chunk));
    await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
    const summary = summarise(JSON.parse(chunks.join("")));
    const report = {
      notes: noteCount,
      heapUsedMiB: MiB(used.usedSize),
      heapTotalMiB: MiB(used.totalSize),
      dom,
      elementsInDocument: await page.evaluate(() => document.getElementsByTagName("*").length),
      ...summary,
    };
    t.diagnostic(JSON.stringify(report, null, 1));
    mkdirSync(join(root, "build", "bench"), { recursive: true });
    writeFileSync(join(root, "build", "bench", "browser-heap.json"), JSON.stringify(report, null, 1));
  } finally {
    await close();
  }
});
