// Two installations, each a bridge with its own home and vault, keep their vaults in step
// through a folder on this machine, driving the real core through the bridge's command calls.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, chmodSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { bridge } from "../lib/harness.mjs";

const work = mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "second-device-"));
const location = join(work, "location");
mkdirSync(location);
let second;

/** Starts another bridge with its own home; resolves to {origin, token, process}. */
function startBridge(dir) {
  const env = { ...process.env };
  for (const name of ["home", "config", "data", "state", "cache", "runtime"]) mkdirSync(join(dir, name), { recursive: true });
  chmodSync(join(dir, "runtime"), 0o700);
  Object.assign(env, {
    HOME: join(dir, "home"), XDG_CONFIG_HOME: join(dir, "config"), XDG_DATA_HOME: join(dir, "data"),
    XDG_STATE_HOME: join(dir, "state"), XDG_CACHE_HOME: join(dir, "cache"), XDG_RUNTIME_DIR: join(dir, "runtime"),
  });
  const child = spawn(join(process.env.KORVANE_E2E_ROOT, "build", "korvane-e2e"), ["--serve", "--port", "0"], { env, stdio: ["ignore", "pipe", "ignore"] });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = out.match(/^serving (http:\/\/127\.0\.0\.1:\d+)\/\?token=(\S+)\n/);
      if (match) resolve({ origin: match[1], token: match[2], process: child });
    });
    child.on("exit", (code) => reject(new Error(`the second bridge ended with ${code}`)));
  });
}

function device(origin, token) {
  return async (cmd, args = {}) => {
    const response = await fetch(`${origin}/ipc/${cmd}`, {
      method: "POST",
      headers: { "x-korvane-token": token, "content-type": "application/json" },
      body: JSON.stringify(args),
    });
    const reply = await response.json();
    if (!response.ok || !reply.ok) throw new Error(`${cmd}: ${JSON.stringify(reply)}`);
    return reply.value;
  };
}

let a;
let b;
const target = { kind: "localFolder", path: location };

before(async () => {
  second = await startBridge(join(work, "b"));
  a = device(bridge.origin, bridge.token);
  b = device(second.origin, second.token);
  for (const [call, name] of [[a, "A"], [b, "B"]]) {
    const parent = join(work, `vaults-${name}`);
    await call("vault_create", { parent, name: "Notes" });
    await call("sync_target_set", { target });
  }
});

after(() => second?.process.kill("SIGTERM"));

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
