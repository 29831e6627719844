// Two installations, each a bridge with its own home and vault, keep their vaults in step
// through a folder on this machine, driving the real core through the bridge's command calls.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { bridge } from "../lib/harness.mjs";
import { homeEnv, startBridge } from "../lib/services.mjs";
import { ipcOf } from "../lib/syncPage.mjs";

const work = mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "second-device-"));
const location = join(work, "location");
mkdirSync(location);
let second;

let a;
let b;
const target = { kind: "localFolder", path: location };

before(async () => {
  second = await startBridge({ ...process.env, ...homeEnv(join(work, "b")) });
  a = ipcOf(bridge);
  b = ipcOf(second);
  for (const [call, name] of [[a, "A"], [b, "B"]]) {
    const parent = join(work, `vaults-${name}`);
    await call("vault_create", { parent, name: "Notes" });
    await call("sync_target_set", { target });
  }
});

after(() => second?.stop());

const names = async (call) => JSON.stringify(await call("tree_scan", {}));

test("create, edit, rename, delete and a conflicting edit reach the other vault", { timeout: 60_000 }, async () => {
  await a("note_write_atomic", { rel: "Plans.md", contents: "# Plans\n", baseHash: null });
  await a("sync_run", { target, join: null, allowMassDelete: null });
  await b("sync_run", { target, join: "merge", allowMassDelete: null });
  assert.match(JSON.stringify(await b("note_read", { rel: "Plans.md" })), /# Plans/);

  await b("note_write_atomic", { rel: "Plans.md", contents: "# Plans\nfrom B\n", baseHash: null });
  await b("sync_run", { target });
  await a("sync_run", { target });
  assert.match(JSON.stringify(await a("note_read", { rel: "Plans.md" })), /from B/);

  await a("entry_rename", { rel: "Plans.md", newName: "Goals.md" });
  await a("sync_run", { target });
  await b("sync_run", { target });
  assert.match(await names(b), /Goals\.md/);
  assert.doesNotMatch(await names(b), /Plans\.md/);

  await a("note_write_atomic", { rel: "Goals.md", contents: "# Goals\nA's line\n", baseHash: null });
  await b("note_write_atomic", { rel: "Goals.md", contents: "# Goals\nB's line\n", baseHash: null });
  await a("sync_run", { target });
  const report = await b("sync_run", { target });
  assert.equal(report.conflicts.length, 1);
  // The copy is a new note of B's, sent with B's next pass.
  await b("sync_run", { target });
  await a("sync_run", { target });
  for (const call of [a, b]) {
    const goals = new Set((await names(call)).match(/Goals[^"/]*\.md/g));
    assert.equal(goals.size, 2, "the note and its conflict copy");
    assert.ok([...goals].some((name) => name.includes("(conflict from device")));
  }

  await b("entry_delete", { rel: "Goals.md" });
  await b("sync_run", { target });
  await a("sync_run", { target });
  assert.doesNotMatch(await names(a), /"Goals\.md"/, "the deleted note left A");
});
