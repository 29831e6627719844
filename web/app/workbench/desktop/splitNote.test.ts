import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../../shell";
import { useIndexStore } from "../../stores/indexStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { fakeCore } from "../../testing/fakeCore";
import { createSplitNote, type SplitView } from "./splitNote";

beforeEach(() => {
  useInterfaceStore.getState().reset();
  useIndexStore.getState().reset();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => setTransport(null));

function open(rel = "b.md") {
  const views: SplitView[] = [];
  const note = createSplitNote(rel, (v) => views.push(v));
  return { note, last: () => views[views.length - 1] ?? note.view() };
}

describe("the split note", () => {
  it("writes its edits with the note's own line endings and mark, based on the hash it read", async () => {
    const core = fakeCore({ "b.md": "\uFEFFone\r\n" });
    const { note, last } = open();
    await note.load();
    expect(last().loaded).toBe("one\n");
    note.edited("one\ntwo\n");
    expect(await note.flush()).toBe(true);
    expect(core.files.get("b.md")).toBe("\uFEFFone\r\ntwo\r\n");
    expect(core.writes[0].baseHash).not.toBeNull();
    expect(note.hasPending()).toBe(false);
  });

  it("reloads an outside change silently without edits, and raises the notice with them", async () => {
    const core = fakeCore({ "b.md": "one\n" });
    const { note, last } = open();
    await note.load();
    core.files.set("b.md", "outside\n");
    await note.onFsChange(["B.md"], false);
    expect(last()).toMatchObject({ loaded: "outside\n", notice: null });

    note.edited("mine\n");
    core.files.set("b.md", "outside again\n");
    await note.onFsChange([], true);
    expect(last()).toMatchObject({ loaded: "outside\n", notice: "modified" });
    // An autosave now is refused by the base hash and leaves the outside text alone.
    expect(await note.save()).toBe(false);
    expect(core.files.get("b.md")).toBe("outside again\n");
  });

  it("offers the ways out of a conflict: the disk version drops the edits, keep mine writes over", async () => {
    const core = fakeCore({ "b.md": "one\n" });
    const { note, last } = open();
    await note.load();
    note.edited("mine\n");
    core.files.set("b.md", "theirs\n");
    expect(await note.save()).toBe(false);
    expect(last().notice).toBe("modified");

    await note.loadDisk();
    expect(last()).toMatchObject({ loaded: "theirs\n", notice: null });
    expect(note.hasPending()).toBe(false);

    note.edited("mine again\n");
    core.files.set("b.md", "theirs again\n");
    await note.save();
    expect(await note.keepMine()).toBe(true);
    expect(core.files.get("b.md")).toBe("mine again\n");
    expect(core.writes[core.writes.length - 1].baseHash).toBeNull();
    expect(last().notice).toBeNull();
  });

  it("stops autosaving a deleted note and recreates it, folder first, on request", async () => {
    const core = fakeCore({ "sub/b.md": "one\n" });
    const { note, last } = open("sub/b.md");
    await note.load();
    core.files.delete("sub/b.md");
    await note.onFsChange(["sub/b.md"], false);
    expect(last().notice).toBe("deleted");
    note.edited("kept\n");
    expect(await note.save()).toBe(false);
    expect(core.writes).toHaveLength(0);

    expect(await note.keepMine()).toBe(true);
    const ensure = core.host.calls.findIndex((c) => c.cmd === "folder_ensure");
    const write = core.host.calls.findIndex((c) => c.cmd === "note_write_atomic");
    expect(ensure).toBeGreaterThanOrEqual(0);
    expect(ensure).toBeLessThan(write);
    expect(core.files.get("sub/b.md")).toBe("kept\n");
  });

  it("keeps edits that arrive during a write pending for the next save", async () => {
    const core = fakeCore({ "b.md": "one\n" });
    const { note } = open();
    await note.load();
    let release: () => void = () => undefined;
    core.override = (cmd) => (cmd === "note_write_atomic" && core.writes.length === 0 ? new Promise<undefined>((r) => (release = () => r(undefined))) : undefined);
    note.edited("two\n");
    const saving = note.save();
    await Promise.resolve();
    note.edited("three\n");
    release();
    await saving;
    expect(note.hasPending()).toBe(true);
    expect(await note.flush()).toBe(true);
    expect(core.files.get("b.md")).toBe("three\n");
  });

  it("tells apart a failed read from a missing note", async () => {
    fakeCore({}).override = (cmd) => (cmd === "note_read" ? Promise.reject({ code: "io_error", message: "disk on fire" }) : undefined);
    const { note, last } = open();
    await note.load();
    expect(last().notice).toBeNull();
    expect(last().error).toMatch(/^Failed to load note: /);
  });
});
