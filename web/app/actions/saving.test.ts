import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translate } from "../i18n/translate";
import { setTransport } from "../shell";
import { useIndexStore } from "../stores/indexStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { useVaultMissingStore } from "../stores/vaultMissingStore";
import { initialNotesState, setActiveContent, useNotesStore } from "../stores/notesStore";
import { fakeCore, hashOf } from "../testing/fakeCore";
import { openNote } from "./openNote";
import { closeNote } from "./openNote";
import { refreshTree } from "./vaultChange";
import { editNote, flushAll, resetSavingForTests, resolveConflict, saveActiveNote } from "./saving";

const deps = { openNote, closeNote, refreshTree };
const notes = () => useNotesStore.getState();

beforeEach(() => {
  useNotesStore.setState(initialNotesState());
  useInterfaceStore.getState().reset();
  useIndexStore.getState().reset();
  resetSavingForTests();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

describe("a vault folder that went away", () => {
  it("is told once a save finds nothing, empties the tree, and is forgotten once it is back", async () => {
    const core = fakeCore({ "a.md": "one\n" });
    await openNote("a.md");
    await refreshTree();
    expect(notes().tree?.children).toHaveLength(1);
    let gone = true;
    core.override = (cmd) => (gone && (cmd === "tree_scan" || cmd === "note_write_atomic") ? Promise.reject({ code: "not_found", message: "gone" }) : undefined);
    setActiveContent("one\ntwo\n");
    expect(await saveActiveNote()).toBe(false);
    await vi.waitFor(() => expect(useVaultMissingStore.getState().missing).toBe(true));
    expect(notes().tree?.children).toEqual([]);
    gone = false;
    await refreshTree();
    expect(useVaultMissingStore.getState().missing).toBe(false);
  });
});

describe("writing the active note", () => {
  it("keeps CR LF endings and the byte-order mark while the store holds LF text", async () => {
    const core = fakeCore({ "a.md": "\uFEFFone\r\ntwo\r\n" });
    await openNote("a.md");
    expect(notes()).toMatchObject({ activeRaw: "one\ntwo\n", activeBom: true, activeEol: "\r\n" });
    setActiveContent("one\ntwo\nthree\n");
    expect(await saveActiveNote()).toBe(true);
    expect(core.files.get("a.md")).toBe("\uFEFFone\r\ntwo\r\nthree\r\n");
    expect(notes().isDirty).toBe(false);
    // The version snapshot is the LF text without the mark.
    // Before it, sealed, the text as it was read: the version from before the first edit.
    const pushes = () => core.host.calls.filter((c) => c.cmd === "history_push").map((c) => c.args);
    await vi.waitFor(() => expect(pushes()).toHaveLength(2));
    expect(pushes()).toMatchObject([
      { content: "one\ntwo\n", seal: true },
      { content: "one\ntwo\nthree\n", seal: false },
    ]);
  });

  it("stays dirty when edits arrive during a write, and the next flush writes them", async () => {
    const core = fakeCore({ "a.md": "v0" });
    await openNote("a.md");
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    core.override = (cmd) => (cmd === "note_write_atomic" && core.writes.length === 0 ? gate.then(() => undefined) : undefined);
    setActiveContent("v1");
    const first = saveActiveNote();
    await vi.waitFor(() => expect(useInterfaceStore.getState().saveState).toBe("saving"));
    setActiveContent("v2"); // typed while the write is in flight
    core.override = undefined;
    release();
    expect(await first).toBe(true);
    expect(notes().isDirty).toBe(true);
    expect(useInterfaceStore.getState().saveState).not.toBe("saved");
    expect(await flushAll()).toBe(true);
    expect(core.files.get("a.md")).toBe("v2");
    expect(notes().isDirty).toBe(false);
  });

  it("runs edits one after another in call order, each on the hash the one before left", async () => {
    const core = fakeCore({ "a.md": "v" });
    await openNote("a.md");
    const results = await Promise.all([editNote("a.md", (t) => `${t}1`), editNote("a.md", (t) => `${t}2`)]);
    expect(results).toEqual([true, true]);
    expect(core.writes.map((w) => w.contents)).toEqual(["v1", "v12"]);
    expect(core.writes[1].baseHash).toBe(hashOf("v1"));
  });
});

describe("flushing before a quit", () => {
  it("goes on saving while keys typed before the quit keep arriving, and writes the last of them", async () => {
    const core = fakeCore({ "a.md": "v" });
    await openNote("a.md");
    let typed = 0;
    // Each write finds one more key typed while it was on its way.
    core.override = (cmd) => {
      if (cmd === "note_write_atomic" && typed < 6) {
        typed += 1;
        setActiveContent(`${notes().activeRaw}k`);
      }
      return undefined;
    };
    setActiveContent("v!");
    expect(await flushAll()).toBe(true);
    expect(typed).toBe(6);
    expect(core.files.get("a.md")).toBe("v!kkkkkk");
    expect(notes().isDirty).toBe(false);
  });
});

describe("failed writes", () => {
  it("leaves a programmatic edit dirty when its write fails", async () => {
    const core = fakeCore({ "a.md": "title: x\n" });
    await openNote("a.md");
    core.override = (cmd) => (cmd === "note_write_atomic" ? Promise.reject({ code: "io_error", message: "disk full" }) : undefined);
    expect(await editNote("a.md", (text) => `${text}more\n`)).toBe(false);
    expect(notes()).toMatchObject({ activeRaw: "title: x\nmore\n", isDirty: true });
    expect(useInterfaceStore.getState().toasts.at(-1)?.description).toBe(`a.md: ${translate("errors.io_error")} disk full`);
    core.override = undefined;
    expect(await flushAll()).toBe(true);
    expect(core.files.get("a.md")).toBe("title: x\nmore\n");
  });

  it("takes the disk hash when a timed-out write went through after all", async () => {
    const core = fakeCore({ "a.md": "old" });
    await openNote("a.md");
    setActiveContent("new");
    // The core finished the write, but too late for the caller.
    core.override = (cmd, args) => {
      if (cmd !== "note_write_atomic") return undefined;
      core.files.set("a.md", args.contents as string);
      return Promise.reject({ code: "ipc_timeout", message: "note_write_atomic did not answer within 30 s" });
    };
    expect(await saveActiveNote()).toBe(false);
    expect(notes().isDirty).toBe(true);
    core.override = undefined;
    // The retry's base hash is stale: the core answers modified, yet the disk holds our text.
    expect(await saveActiveNote()).toBe(true);
    expect(notes()).toMatchObject({ diskConflict: null, isDirty: false, activeHash: hashOf("new") });
  });

  it.each([
    ["another text on disk", (files: Map<string, string>) => files.set("a.md", "theirs"), { type: "modified" }],
    ["the file gone", (files: Map<string, string>) => files.delete("a.md"), { type: "deleted" }],
  ])("raises a conflict with %s", async (_name, change, conflict) => {
    const core = fakeCore({ "a.md": "base" });
    await openNote("a.md");
    setActiveContent("mine");
    change(core.files);
    expect(await saveActiveNote()).toBe(false);
    expect(notes()).toMatchObject({ diskConflict: conflict, isDirty: true, activeRaw: "mine" });
    expect(await flushAll()).toBe(false);
  });
});

describe("conflict choices", () => {
  it("keep both takes the next free copy name and loads the disk version", async () => {
    const core = fakeCore({ "n/a.md": "base", "n/a (my edits).md": "older copy" });
    await openNote("n/a.md");
    setActiveContent("mine");
    core.files.set("n/a.md", "theirs");
    await saveActiveNote();
    expect(useInterfaceStore.getState().saveState).toBe("error");
    await resolveConflict("keepBoth", deps);
    expect(core.files.get("n/a (my edits 2).md")).toBe("mine");
    expect(notes()).toMatchObject({ activeRel: "n/a.md", activeRaw: "theirs", isDirty: false, diskConflict: null });
    // The failed save's message goes with the conflict it was about.
    expect(useInterfaceStore.getState()).toMatchObject({ saveState: "idle", saveError: null });
  });

  it("keep mine writes without a base hash; recreate makes the folder first", async () => {
    const core = fakeCore({ "n/a.md": "base" });
    await openNote("n/a.md");
    setActiveContent("mine");
    core.files.delete("n/a.md");
    await saveActiveNote();
    expect(notes().diskConflict).toEqual({ type: "deleted" });
    await resolveConflict("recreate", deps);
    const calls = core.host.calls.map((c) => c.cmd);
    expect(calls.lastIndexOf("folder_ensure")).toBeLessThan(calls.lastIndexOf("note_write_atomic"));
    expect(core.writes.at(-1)).toMatchObject({ baseHash: null, contents: "mine" });
    expect(notes()).toMatchObject({ diskConflict: null, isDirty: false });
  });
});
