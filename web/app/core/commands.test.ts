import { afterEach, expect, it, vi } from "vitest";
import { setTransport } from "../shell";
import { testTransport } from "../shell/testTransport";
import { commands } from "./commands";

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

const target = { kind: "localFolder", path: "/backup" } as const;

it.each([
  [
    "noteWriteAtomic without a base hash",
    () => commands.noteWriteAtomic("a.md", "x"),
    "note_write_atomic",
    { rel: "a.md", contents: "x", baseHash: null },
  ],
  [
    "historyPush without the seal flag",
    () => commands.historyPush("a.md", "x"),
    "history_push",
    { rel: "a.md", content: "x", seal: false },
  ],
  ["indexDelta without paths", () => commands.indexDelta(7), "index_delta", { since: 7, rels: null }],
  [
    "syncRun with only the target",
    () => commands.syncRun(target),
    "sync_run",
    { target, allowMassDelete: null, join: null },
  ],
  ["cloudSaveRecoveryKey", () => commands.cloudSaveRecoveryKey("KEY"), "cloud_save_recovery_key", { text: "KEY" }],
  [
    "taskSetMeta with a partial patch",
    () => commands.taskSetMeta("t.md", 3, "- [ ] x", { dueDate: "2024-05-01" }),
    "task_set_meta",
    {
      rel: "t.md",
      lineNumber: 3,
      expectedLine: "- [ ] x",
      patch: { dueDate: "2024-05-01", dueTime: null, clearDue: false, addTags: [], removeTags: [] },
    },
  ],
  [
    "feedbackSubmit under snake-case keys",
    () =>
      commands.feedbackSubmit({
        kind: "bug",
        title: "t",
        body: "b",
        appVersion: "1",
        platform: "linux",
        osVersion: "12",
        locale: "en",
      }),
    "feedback_submit",
    {
      payload: {
        kind: "bug",
        title: "t",
        body: "b",
        contact_email: null,
        app_version: "1",
        platform: "linux",
        os_version: "12",
        locale: "en",
        diagnostics: null,
        attachment_base64: null,
      },
    },
  ],
])("%s sends the documented arguments", async (_name, run, cmd, args) => {
  const host = testTransport(() => {
    throw { code: "no_vault", message: "" }; // only the request matters here
  });
  setTransport(host);
  await run().catch(() => undefined);
  expect(host.calls).toEqual([{ cmd, args }]);
});

it("sends an attachment's name percent-encoded with the raw bytes", async () => {
  const host = testTransport(() => "attachments/2024/05/a b.png");
  setTransport(host);
  const bytes = new Uint8Array([1, 2]);
  await expect(commands.attachmentSave("Foto pantai ü.png", bytes)).resolves.toBe("attachments/2024/05/a b.png");
  expect(host.calls).toEqual([
    { cmd: "attachment_save", args: { body: bytes, headers: { "x-filename": "Foto%20pantai%20%C3%BC.png" } } },
  ]);
});

it("limits only the note commands to 30 s", async () => {
  vi.useFakeTimers();
  setTransport(testTransport(() => new Promise(() => undefined)));
  const outcomes = new Map<string, unknown>();
  const track = (name: string, pending: Promise<unknown>) =>
    void pending.catch((e: { code: string }) => outcomes.set(name, e.code));
  track("noteRead", commands.noteRead("a.md"));
  track("noteWriteAtomic", commands.noteWriteAtomic("a.md", ""));
  track("noteCreateExact", commands.noteCreateExact("a.md", ""));
  track("attachmentSave", commands.attachmentSave("a.png", new Uint8Array()));
  track("vaultBackup", commands.vaultBackup("/b"));
  await vi.advanceTimersByTimeAsync(60_000);
  expect(Object.fromEntries(outcomes)).toEqual({
    noteRead: "ipc_timeout",
    noteWriteAtomic: "ipc_timeout",
    noteCreateExact: "ipc_timeout",
  });
});
