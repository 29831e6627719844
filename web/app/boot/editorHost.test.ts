import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { editorHost, installEditorHost } from "../../editor/host";
import { openLinkTarget } from "../../editor/linkFollowing";
import type { IndexEntry } from "../core/records";
import { installAppEditorHost } from "./editorHost";
import { buildLinkResolver } from "../model/resolver";
import { closeNote, openNote } from "../actions/openNote";
import { resetSavingForTests } from "../actions/saving";
import { setTransport } from "../shell";
import { useIndexStore } from "../stores/indexStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { initialNotesState, useNotesStore } from "../stores/notesStore";
import { registerTabDeps, useTabsStore } from "../stores/tabsStore";
import { fakeCore, type FakeCore } from "../testing/fakeCore";

const entry = (rel: string, extra: Partial<IndexEntry> = {}): IndexEntry => ({
  rel,
  title: rel.replace(/\.md$/, "").split("/").pop() ?? rel,
  icon: null,
  headerImage: null,
  coverY: null,
  coverGrayscale: null,
  category: null,
  tags: [],
  aliases: [],
  links: [],
  headings: [],
  tasksDone: 0,
  tasksTotal: 0,
  tasksHidden: null,
  words: 3,
  blank: false,
  updatedMs: 1,
  size: 10,
  ...extra,
});

function indexHolds(notes: IndexEntry[]): void {
  useIndexStore.setState({ notes, notesMap: new Map(notes.map((n) => [n.rel, n])), resolver: buildLinkResolver(notes) });
}

// A core whose note_create numbers nothing: enough to see where a new note lands.
function coreWithCreate(files: Record<string, string>): FakeCore {
  const core = fakeCore(files);
  core.override = (cmd, args) => {
    if (cmd !== "note_create") return undefined;
    const parentRel = String(args.parentRel);
    const rel = `${parentRel ? `${parentRel}/` : ""}${String(args.name)}.md`;
    core.files.set(rel, "");
    return { rel, name: `${String(args.name)}.md`, parentRel };
  };
  return core;
}

beforeEach(() => {
  useNotesStore.setState(initialNotesState());
  useInterfaceStore.getState().reset();
  useIndexStore.getState().reset();
  useTabsStore.getState().reset();
  resetSavingForTests();
  registerTabDeps({ openNote: (rel) => openNote(rel), closeNote, activeNote: () => useNotesStore.getState().activeRel });
  installAppEditorHost();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  setTransport(null);
  installEditorHost({});
});

describe("the editor host over the application's stores", () => {
  it("follows a wiki link to an existing note into a tab and asks the editor for its heading", async () => {
    coreWithCreate({ "Home.md": "See [[Other#Plan]]", "Deep/Other.md": "# Plan\ntext" });
    indexHolds([entry("Home.md"), entry("Deep/Other.md")]);
    await openNote("Home.md");
    expect(editorHost().resolveLink("other", "wiki", "Home.md")).toBe("Deep/Other.md");

    await openLinkTarget("Other", "wiki", "Home.md", " Plan ");
    await vi.waitFor(() => expect(useNotesStore.getState().activeRel).toBe("Deep/Other.md"));
    expect(useTabsStore.getState()).toMatchObject({ tabs: ["Home.md", "Deep/Other.md"], activeTab: "Deep/Other.md" });
    expect(useInterfaceStore.getState().pendingHeading).toEqual({ rel: "Deep/Other.md", heading: "Plan" });
  });

  it("creates a missing plain target beside the linking note, opens it and refreshes the index", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const core = coreWithCreate({ "Work/Home.md": "[[New: idea?]]" });
    indexHolds([entry("Work/Home.md")]);
    await openNote("Work/Home.md");

    await openLinkTarget("New: idea?", "wiki", "Work/Home.md", "Ignored");
    expect(core.files.has("Work/New idea.md")).toBe(true);
    expect(useNotesStore.getState().activeRel).toBe("Work/New idea.md");
    expect(useTabsStore.getState().tabs).toContain("Work/New idea.md");
    // A heading is not used for a note that had to be made.
    expect(useInterfaceStore.getState().pendingHeading).toBeNull();
    await vi.advanceTimersByTimeAsync(250);
    expect(core.host.calls.some((c) => c.cmd === "index_delta")).toBe(true);
    vi.useRealTimers();
  });

  it("reports a failed creation once, with the link-following text", async () => {
    const core = fakeCore({ "Home.md": "" });
    core.override = (cmd) => (cmd === "note_create" ? Promise.reject({ code: "io", message: "disk full" }) : undefined);
    await openLinkTarget("Nowhere", "wiki", "Home.md");
    expect(useInterfaceStore.getState().toasts).toEqual([
      expect.objectContaining({ title: "Could not create note", description: "disk full", variant: "danger" }),
    ]);
  });

  it("tells wiki links when the index changes and describes notes for the preview", () => {
    const listener = vi.fn();
    const stop = editorHost().subscribeIndex(listener);
    indexHolds([entry("A.md", { tags: ["x", "y"], words: 12, updatedMs: 5 })]);
    expect(listener).toHaveBeenCalledTimes(1);
    useIndexStore.setState({ loading: true });
    expect(listener).toHaveBeenCalledTimes(1);
    stop();
    indexHolds([]);
    expect(listener).toHaveBeenCalledTimes(1);
    indexHolds([entry("A.md", { tags: ["x"], words: 12, updatedMs: 5, size: 40 })]);
    expect(editorHost().indexEntry("A.md")).toEqual({ rel: "A.md", title: "A", icon: null, tags: ["x"], wordCount: 12, updatedMs: 5, size: 40 });
    expect(editorHost().indexEntry("B.md")).toBeNull();
  });
});
