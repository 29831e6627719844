import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "../core/appError";
import type { SyncTarget } from "../core/appConfig";
import type { SyncReport } from "../core/records";
import { setLanguageSettingSource } from "../i18n/translate";
import { syncItem } from "../workbench/desktop/StatusBar";
import { useConfigStore } from "./configStore";
import { useInterfaceStore } from "./interfaceStore";
import {
  busyRetryMs,
  onSyncError,
  onSyncReport,
  onSyncStarted,
  onVaultRootChanged,
  registerSyncDeps,
  resetSyncStoreForTests,
  useSyncStore,
} from "./syncStore";

// The core answers each sync_run from a queue the test fills: a report, an error, or a pass
// that waits until the test lets it finish.
const core = vi.hoisted(() => ({
  runs: [] as { target: unknown; allowMassDelete: unknown; join: unknown }[],
  answers: [] as (unknown | (() => Promise<unknown>))[],
  preview: null as unknown,
  binds: 0,
}));
vi.mock("../core/commands", () => ({
  commands: {
    syncRun: async (target: unknown, allowMassDelete: unknown, join: unknown) => {
      core.runs.push({ target, allowMassDelete, join });
      const answer = core.answers.shift() ?? report();
      const value = typeof answer === "function" ? await (answer as () => Promise<unknown>)() : answer;
      if (value instanceof Error) throw value;
      return value;
    },
    syncJoinPreview: async () => {
      if (core.preview instanceof Error) throw core.preview;
      return core.preview;
    },
    syncBindVault: async () => void (core.binds += 1),
  },
}));

function report(patch: Partial<SyncReport> = {}): SyncReport {
  return { uploaded: 0, downloaded: 0, deleted: 0, conflicts: [], renames: [], skipped: [], ...patch };
}

const target: SyncTarget = { kind: "localFolder", path: "/tmp/location" };
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const toastTitles = () => useInterfaceStore.getState().toasts.map((t) => t.title);
const confirmRequest = () => useInterfaceStore.getState().confirm;

function setTarget(next: SyncTarget | null): void {
  const config = useConfigStore.getState().config;
  useConfigStore.setState({ config: { ...config, sync: { ...config.sync, target: next } } });
}

/** A pass that stays open until the returned function lets it answer. */
function heldPass(answer: unknown = report()): () => void {
  let release = () => undefined as void;
  core.answers.push(() => new Promise((resolve) => (release = () => resolve(answer))));
  return () => release();
}

let root: string | null = "/vaults/A";
const changes: { paths: string[] }[] = [];
const remaps: string[] = [];

beforeEach(() => {
  core.runs = [];
  core.answers = [];
  core.preview = null;
  core.binds = 0;
  root = "/vaults/A";
  changes.length = 0;
  remaps.length = 0;
  resetSyncStoreForTests();
  useInterfaceStore.getState().reset();
  setTarget(target);
  registerSyncDeps({
    flushAll: async () => true,
    takeSnapshot: async () => "snapshot",
    relink: async (_snapshot, from, to, onWritten) => {
      await onWritten([`linked-to-${to}`]);
      return from;
    },
    remapPath: (from, to) => void remaps.push(`${from}->${to}`),
    vaultChanged: (change) => void changes.push(change),
    vaultRoot: () => root,
  });
});

afterEach(() => {
  vi.useRealTimers();
  resetSyncStoreForTests();
});

describe("rounds", () => {
  it("without a target says so, unless quiet", async () => {
    setTarget(null);
    await useSyncStore.getState().syncAll({ quiet: true });
    expect(toastTitles()).toEqual([]);
    await useSyncStore.getState().syncAll();
    expect(toastTitles()).toEqual(["Sync is not set up"]);
    expect(core.runs).toEqual([]);
  });

  it("a successful round records the report and says Synced only when not quiet", async () => {
    await useSyncStore.getState().syncAll({ quiet: true });
    expect(toastTitles()).toEqual([]);
    await useSyncStore.getState().syncAll();
    const s = useSyncStore.getState();
    expect(s.phase).toBe("done");
    expect(s.target).toEqual(target);
    expect(s.lastRunAt).not.toBeNull();
    expect(toastTitles()).toEqual(["Synced"]);
    expect(core.runs[0]).toEqual({ target, allowMassDelete: null, join: null });
  });

  it("any number of requests during a round owe exactly one more round, shown as queued", async () => {
    const release = heldPass();
    const round = useSyncStore.getState().syncAll();
    await settle();
    for (let i = 0; i < 3; i += 1) void useSyncStore.getState().syncAll();
    const queued = useSyncStore.getState();
    expect(syncItem(queued, Date.now())?.key).toBe("shell.statusBar.syncQueued");
    release();
    await round;
    expect(core.runs).toHaveLength(2);
    expect(useSyncStore.getState().rerunQueued).toBe(false);
  });
});

describe("a pass that ends with a question or a failure", () => {
  it.each([
    ["mass_delete_blocked", "3 of 10 notes would be deleted", "Delete many notes from the sync location?", /delete 3 of 10 notes from the sync location/],
    ["remote_mass_delete_blocked", "4 of 9 notes", "Delete many notes from this device?", /Another device deleted 4 of 9 notes\./],
  ])("%s asks, names the counts, and confirming allows the deletes", async (code, message, title, body) => {
    core.answers.push(new AppError(code, message));
    expect(await useSyncStore.getState().run(target)).toBeNull();
    expect(useSyncStore.getState()).toMatchObject({ phase: "idle", error: null });
    const request = confirmRequest()!;
    expect(request).toMatchObject({ title, destructive: true, confirmLabel: "Sync and delete" });
    expect(request.body).toMatch(body);
    await request.onConfirm();
    await settle();
    expect(core.runs[1]).toMatchObject({ allowMassDelete: true, join: null });
  });

  it("a join question shows the preview's counts, or ? without one, and runs the chosen join", async () => {
    core.preview = { localNotes: 1, remoteNotes: 5, localName: "Notes" };
    core.answers.push(new AppError("join_choice_required", "join?"));
    await useSyncStore.getState().run({ kind: "webdav", url: "https://dav.example.org:8443/k", username: "u" });
    await settle();
    let request = confirmRequest()!;
    expect(request.title).toBe("Combine this vault with dav.example.org:8443?");
    expect(request.body).toMatch(/^This vault \("Notes"\) has 1 note and dav\.example\.org:8443 already has 5 notes\./);
    expect(request.body).toContain("moves its 1 note to the trash, then downloads the 5 notes from");
    await request.extraAction!.onClick();
    await settle();
    expect(core.runs[1].join).toBe("replace");

    core.preview = new AppError("io_error", "offline");
    core.answers.push(new AppError("join_choice_required", "join?"));
    await useSyncStore.getState().run(target);
    await settle();
    request = confirmRequest()!;
    expect(request.title).toBe("Combine this vault with location?");
    expect(request.body).toMatch(/^This vault \(""\) has \? notes and location already has \? notes/);
    await request.onConfirm();
    await settle();
    expect(core.runs[3].join).toBe("merge");
  });

  it("another vault's target asks, binds this vault, and runs again with the same options", async () => {
    core.answers.push(new AppError("vault_mismatch", "Sync is set up for a different vault"));
    await useSyncStore.getState().run(target, { allowMassDelete: true });
    const request = confirmRequest()!;
    expect(request).toMatchObject({ title: "Sync this vault instead?", confirmLabel: "Use this vault" });
    expect(request.destructive).toBeFalsy();
    await request.onConfirm();
    await settle();
    expect(core.binds).toBe(1);
    expect(core.runs[1]).toMatchObject({ allowMassDelete: true });
  });

  it("any other failure keeps its text and code and says the sync did not finish", async () => {
    core.answers.push(new AppError("not_found", "That folder was not found on the server."));
    await useSyncStore.getState().run(target);
    expect(useSyncStore.getState()).toMatchObject({ phase: "error", errorCode: "not_found" });
    expect(toastTitles()).toEqual(["Sync did not finish"]);
    core.answers.push(new TypeError("broken"));
    await useSyncStore.getState().run(target);
    expect(useSyncStore.getState()).toMatchObject({ phase: "error", error: "broken", errorCode: null });
  });
});

describe("a pass the core refuses because another one runs", () => {
  it("goes idle, shows the round as queued, and retries it on a timer", async () => {
    vi.useFakeTimers();
    core.answers.push(new AppError("conflict", "A sync pass is already in progress"));
    await useSyncStore.getState().syncAll();
    const s = useSyncStore.getState();
    expect(s.phase).toBe("idle");
    expect(syncItem(s, Date.now())?.key).toBe("shell.statusBar.syncQueued");
    expect(core.runs).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(busyRetryMs);
    expect(core.runs).toHaveLength(2);
    expect(useSyncStore.getState()).toMatchObject({ phase: "done", rerunQueued: false });
    await vi.advanceTimersByTimeAsync(busyRetryMs * 3);
    expect(core.runs).toHaveLength(2);
  });

  it("keeps retrying while the core stays busy, and the busy pass's report pays the round at once", async () => {
    vi.useFakeTimers();
    core.answers.push(new AppError("conflict", "busy"), new AppError("conflict", "busy"));
    await useSyncStore.getState().syncAll({ quiet: true });
    await vi.advanceTimersByTimeAsync(busyRetryMs);
    expect(core.runs).toHaveLength(2);
    expect(useSyncStore.getState().rerunQueued).toBe(true);
    onSyncStarted();
    await onSyncReport(report());
    await vi.advanceTimersByTimeAsync(0);
    expect(core.runs).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(busyRetryMs * 2);
    expect(core.runs).toHaveLength(3);
  });
});

describe("background passes", () => {
  it("shows an error toast once per code within 30 minutes", () => {
    vi.useFakeTimers();
    let shown = 0;
    const stop = useInterfaceStore.subscribe((s, before) => void (shown += s.toasts.filter((t) => !before.toasts.includes(t)).length));
    for (const code of ["io_error", "io_error", "not_found", "io_error"]) onSyncError({ code, message: `${code} text` });
    expect(shown).toBe(3);
    expect(useSyncStore.getState()).toMatchObject({ phase: "error", errorCode: "io_error" });
    onSyncError({ code: "io_error", message: "again" });
    expect(shown).toBe(3);
    vi.setSystemTime(Date.now() + 30 * 60 * 1000);
    onSyncError({ code: "io_error", message: "again" });
    expect(shown).toBe(4);
    onSyncError("plain text");
    expect(useSyncStore.getState()).toMatchObject({ errorCode: "unknown", error: "plain text" });
    stop();
  });

  it("applies a report only to the vault it was made for; another vault starts empty", async () => {
    onSyncStarted();
    expect(useSyncStore.getState().phase).toBe("syncing");
    root = "/vaults/B";
    onVaultRootChanged();
    await onSyncReport(report({ downloaded: 1, downloadedPaths: ["a.md"] }));
    expect(useSyncStore.getState()).toMatchObject({ lastRun: null, phase: "syncing" });
    expect(changes).toEqual([]);

    onSyncStarted();
    await onSyncReport(report({ downloaded: 1, downloadedPaths: ["a.md"] }));
    expect(useSyncStore.getState().phase).toBe("done");
    expect(changes).toEqual([{ paths: ["a.md"], fullRefresh: false }]);
    onVaultRootChanged();
    expect(useSyncStore.getState()).toMatchObject({ phase: "idle", lastRun: null, lastRunAt: null });
  });
});

describe("applying a report", () => {
  it("follows renames, relinks, refreshes the touched paths once, and names conflicts", async () => {
    core.answers.push(
      report({
        renames: [
          { id: "1", fromRel: "Old.md", toRel: "Ideas/New.md" },
          { id: "2", fromRel: "Gone.md", toRel: "" },
        ],
        conflicts: [{ originalRel: "Ideas/Plan.md", copyRel: "Ideas/Plan (conflict).MD" }],
      }),
    );
    await useSyncStore.getState().run(target);
    expect(remaps).toEqual(["Old.md->Ideas/New.md"]);
    expect(changes).toEqual([
      { paths: ["linked-to-Ideas/New.md"], fullRefresh: false },
      { paths: ["Ideas/Plan.md", "Ideas/Plan (conflict).MD", "Old.md", "Ideas/New.md", "Gone.md"], fullRefresh: false },
    ]);
    const [toast] = useInterfaceStore.getState().toasts;
    expect(toast).toMatchObject({ title: "Two devices changed the same note", description: "Kept both: Plan and Plan (conflict).", variant: "warning" });
  });

  it("says how many notes conflicted when there are several, and calls nothing for an empty report", async () => {
    const conflict = { originalRel: "a.md", copyRel: "b.md" };
    await onSyncReport(report({ conflicts: [conflict, conflict, conflict] }));
    expect(toastTitles()).toEqual(["3 notes were changed on two devices"]);
    changes.length = 0;
    await onSyncReport(report());
    expect(changes).toEqual([]);
  });

  it("shows each notice of the pass, in the interface's language where the sentence is known", async () => {
    const healed =
      "The sync location's list of notes was damaged (cut short or unreadable). It was rebuilt from the notes on this device and the files at the location; no note was lost.";
    await onSyncReport(report({ notices: [healed, "Something the list does not know."] }));
    expect(useInterfaceStore.getState().toasts.map((t) => t.description)).toEqual([healed, "Something the list does not know."]);
    useInterfaceStore.getState().reset();
    setLanguageSettingSource(() => "id");
    await onSyncReport(report({ notices: [healed, "Something the list does not know."] }));
    const toasts = useInterfaceStore.getState().toasts;
    expect(toasts.map((t) => t.title)).toEqual(["Catatan dari sinkronisasi terakhir", "Catatan dari sinkronisasi terakhir"]);
    expect(toasts[0].description).toMatch(/^Daftar catatan di lokasi sinkronisasi rusak/);
    expect(toasts[1].description).toBeUndefined();
    setLanguageSettingSource(() => "system");
  });
});
