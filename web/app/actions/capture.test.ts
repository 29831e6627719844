import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../shell";
import { defaultConfig } from "../core/appConfig";
import { useConfigStore } from "../stores/configStore";
import { useIndexStore } from "../stores/indexStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { initialNotesState, setActiveContent, useNotesStore } from "../stores/notesStore";
import { useTabsStore } from "../stores/tabsStore";
import { fakeCore, hashOf } from "../testing/fakeCore";
import { appendToDailyNote, captureEntry } from "./capture";
import { openNote } from "./openNote";
import { flushAll, registerEditorFlush, resetSavingForTests } from "./saving";

const daily = "Daily/2025-03-07.md";
const notes = () => useNotesStore.getState();
const toasts = () => useInterfaceStore.getState().toasts;

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 2, 7, 14, 5), toFake: ["Date"] });
  useNotesStore.setState(initialNotesState());
  useInterfaceStore.getState().reset();
  useIndexStore.getState().reset();
  useTabsStore.getState().reset();
  useConfigStore.setState({ config: defaultConfig, loaded: true, saveDisabled: true });
  resetSavingForTests();
});
afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

describe("the captured entry", () => {
  it.each([
    ["[] buy milk", "- [ ] buy milk"],
    ["[ ]   buy milk", "- [ ] buy milk"],
    ["call Ann", "- 14:05 call Ann"],
    ["  first\nsecond\n\n  third  ", "- 14:05 first\n  second\n\n    third"],
    ["[x] done", "- 14:05 [x] done"],
  ])("%j becomes %j", (text, entry) => {
    expect(captureEntry(text)).toBe(entry);
  });
});

describe("appending to today's note", () => {
  it("writes the open note's unsaved edits and the entry together, and keeps typing done meanwhile", async () => {
    const core = fakeCore({ [daily]: "# Today\n" });
    await openNote(daily);
    setActiveContent("# Today\nedited\n");
    let pending = "not yet handed over\n";
    registerEditorFlush(() => {
      if (pending) setActiveContent(`${notes().activeRaw}${pending}`);
      pending = "";
    });
    let release!: () => void;
    let reached = false;
    const gate = new Promise<void>((resolve) => (release = resolve));
    core.override = (cmd) => {
      if (cmd !== "note_write_atomic" || core.writes.length !== 1) return undefined;
      reached = true;
      return gate.then(() => undefined);
    };
    const capture = appendToDailyNote("call Ann");
    await vi.waitFor(() => expect(reached).toBe(true));
    // Typed while the capture's write is in flight, onto the text that already holds the entry.
    setActiveContent(`${notes().activeRaw}typed during\n`);
    core.override = undefined;
    release();

    expect(await capture).toBe(daily);
    expect(core.files.get(daily)).toBe("# Today\nedited\nnot yet handed over\n- 14:05 call Ann\n");
    expect(notes().isDirty).toBe(true);
    expect(await flushAll()).toBe(true);
    expect(core.files.get(daily)).toBe("# Today\nedited\nnot yet handed over\n- 14:05 call Ann\ntyped during\n");
    expect(notes().diskConflict).toBeNull();
  });

  it("appends to a closed note in its own line endings and mark, on the hash it read", async () => {
    const core = fakeCore({ [daily]: "\uFEFF# Today\r\nline" });
    expect(await appendToDailyNote("[] buy milk\nfrom the shop")).toBe(daily);
    expect(core.files.get(daily)).toBe("\uFEFF# Today\r\nline\r\n- [ ] buy milk\r\n  from the shop\r\n");
    expect(core.writes.at(-1)?.baseHash).toBe(hashOf("\uFEFF# Today\r\nline"));
  });

  it("creates today's note when there is none", async () => {
    const core = fakeCore({});
    core.override = (cmd, args) => (cmd === "folder_ensure" ? { rel: args.rel, name: args.rel, parentRel: "" } : undefined);
    expect(await appendToDailyNote("call Ann")).toBe(daily);
    expect(core.files.get(daily)).toBe("# 2025-03-07\n- 14:05 call Ann\n");
  });

  it("answers null and says why when the note changed between its read and write", async () => {
    const core = fakeCore({ [daily]: "x\n" });
    core.override = (cmd) => {
      if (cmd === "note_write_atomic") core.files.set(daily, "changed\n");
      return undefined;
    };
    expect(await appendToDailyNote("call Ann")).toBeNull();
    expect(core.files.get(daily)).toBe("changed\n");
    expect(toasts().at(-1)).toMatchObject({ title: "Today’s note changed while capturing — try again", variant: "danger" });
  });

  it("counts a capture the open note took even when its save failed, so it is not added twice", async () => {
    const core = fakeCore({ [daily]: "# Today\n" });
    await openNote(daily);
    core.override = (cmd) => (cmd === "note_write_atomic" ? Promise.reject({ code: "io_error", message: "disk full" }) : undefined);
    expect(await appendToDailyNote("call Ann")).toBe(daily);
    expect(notes()).toMatchObject({ activeRaw: "# Today\n- 14:05 call Ann\n", isDirty: true });
    core.override = undefined;
    expect(await flushAll()).toBe(true);
    expect(core.files.get(daily)).toBe("# Today\n- 14:05 call Ann\n");
  });

  it("takes no capture while the open note is in conflict", async () => {
    const core = fakeCore({ [daily]: "x\n" });
    await openNote(daily);
    setActiveContent("mine\n");
    core.files.set(daily, "theirs\n");
    expect(await flushAll()).toBe(false);
    expect(await appendToDailyNote("call Ann")).toBeNull();
    expect(core.files.get(daily)).toBe("theirs\n");
    expect(notes()).toMatchObject({ activeRaw: "mine\n", diskConflict: { type: "modified" } });
  });

  it("ignores a blank capture", async () => {
    const core = fakeCore({});
    expect(await appendToDailyNote("  \n ")).toBeNull();
    expect(core.host.calls).toEqual([]);
  });
});
