import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLayoutStore } from "../stores/layoutStore";
import { setTransport } from "../shell";
import { defaultConfig } from "../core/appConfig";
import { useConfigStore } from "../stores/configStore";
import { useIndexStore } from "../stores/indexStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { initialNotesState, setActiveContent, useNotesStore } from "../stores/notesStore";
import { useTabsStore } from "../stores/tabsStore";
import { fakeVault, indexEntry } from "../testing/fakeVault";
import { deleteEntries, moveEntries } from "./entryBatch";
import { openNote } from "./openNote";
import { resetSavingForTests } from "./saving";

const notes = () => useNotesStore.getState();
const toasts = () => useInterfaceStore.getState().toasts;
const homeCards = () => useLayoutStore.getState().sections.filter((s) => s.id.startsWith("note:")).map((s) => s.id);

beforeEach(() => {
  useNotesStore.setState(initialNotesState());
  useInterfaceStore.getState().reset();
  useIndexStore.getState().reset();
  useTabsStore.getState().reset();
  useConfigStore.setState({ config: defaultConfig, loaded: true, saveDisabled: true });
  useLayoutStore.getState().resetHome();
  resetSavingForTests();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => setTransport(null));

describe("moving several entries", () => {
  it("moves every entry it can, reports the one it cannot, and tabs, pins and links follow", async () => {
    const vault = fakeVault(
      {
        "A.md": "[other](Other.md)\n",
        "B.md": "b\n",
        "C.md": "c\n",
        "dst/C.md": "already there\n",
        "Other.md": "o\n",
        "Log.md": "[a](A.md) and [b](B.md)\n",
      },
      ["dst"],
    );
    vault.index = [
      indexEntry("A.md", [["Other.md", "md"]]),
      indexEntry("B.md"),
      indexEntry("C.md"),
      indexEntry("dst/C.md"),
      indexEntry("Other.md"),
      indexEntry("Log.md", [["A.md", "md"], ["B.md", "md"]]),
    ];
    await openNote("B.md");
    await openNote("A.md");
    useConfigStore.getState().setUi({ pinnedNotes: ["B.md", "Other.md"] });

    // C.md collides in the middle of the batch: the core stops there, the store goes on with B.md.
    expect(await moveEntries(["A.md", "C.md", "B.md"], "dst")).toBe(false);

    expect([...vault.files.keys()].sort()).toEqual(["C.md", "Log.md", "Other.md", "dst/A.md", "dst/B.md", "dst/C.md"]);
    expect(vault.files.get("dst/C.md")).toBe("already there\n");
    expect(notes().activeRel).toBe("dst/A.md");
    expect(useTabsStore.getState().tabs).toEqual(["dst/B.md", "dst/A.md"]);
    expect(useConfigStore.getState().config.ui.pinnedNotes).toEqual(["dst/B.md", "Other.md"]);

    // One relink over both moves: the moved note's own link and both links to it are rewritten.
    expect(vault.files.get("dst/A.md")).toBe("[other](../Other.md)\n");
    expect(vault.files.get("Log.md")).toBe("[a](dst/A.md) and [b](dst/B.md)\n");
    const titles = toasts().map((t) => t.title);
    expect(titles).toContain("Updated 3 links in 2 notes");
    const failure = toasts().find((t) => t.variant === "danger");
    expect(failure?.title).toBe("Move failed");
    expect(failure?.description).toMatch(/^Moved 2 of 3\. “C\.md” could not be moved: /);
  });

  it("moves nothing when the open note cannot be saved first", async () => {
    const vault = fakeVault({ "A.md": "a\n", "B.md": "b\n" }, ["dst"]);
    await openNote("A.md");
    setActiveContent("edited\n");
    vault.files.set("A.md", "changed elsewhere\n"); // the save will meet a conflict
    expect(await moveEntries(["A.md", "B.md"], "dst")).toBe(false);
    expect(vault.host.calls.some((c) => c.cmd === "entry_move_many")).toBe(false);
    expect(notes()).toMatchObject({ activeRel: "A.md", activeRaw: "edited\n", isDirty: true });
    expect(toasts().at(-1)?.title).toBe("Could not save before moving");
  });
});

describe("deleting several entries", () => {
  it("deletes what it can, closes the open note inside a deleted folder, and forgets the paths", async () => {
    const vault = fakeVault({ "f/n.md": "n\n", "x.md": "x\n", "y.md": "y\n" }, ["f"]);
    await openNote("x.md");
    await openNote("y.md");
    await openNote("f/n.md");
    useConfigStore.getState().setUi({ pinnedNotes: ["x.md", "y.md", "f/n.md"] });
    useLayoutStore.getState().pinNoteToHome("f/n.md", 0);
    useLayoutStore.getState().pinNoteToHome("y.md", 0);
    const trashRefreshed = vi.fn();
    window.addEventListener("qm-refresh-trash", trashRefreshed);

    expect(await deleteEntries(["f", "gone.md", "x.md"])).toBe(false);
    window.removeEventListener("qm-refresh-trash", trashRefreshed);

    expect([...vault.files.keys()]).toEqual(["y.md"]);
    expect(notes().activeRel).toBeNull();
    expect(useTabsStore.getState().tabs).toEqual(["y.md"]);
    expect(useConfigStore.getState().config.ui).toMatchObject({ pinnedNotes: ["y.md"], lastNote: null });
    expect(homeCards()).toEqual(["note:y.md"]);
    expect(trashRefreshed).toHaveBeenCalledTimes(1);
    expect(toasts().at(-1)).toMatchObject({ title: "Failed to delete", variant: "danger" });
    expect(toasts().at(-1)?.description).toMatch(/^Deleted 2 of 3\. “gone\.md” could not be deleted: /);
  });

  it("answers true when every entry went", async () => {
    const vault = fakeVault({ "a.md": "", "b.md": "", "c.md": "" });
    expect(await deleteEntries(["a.md", "b.md"])).toBe(true);
    expect([...vault.files.keys()]).toEqual(["c.md"]);
    expect(toasts()).toEqual([]);
  });
});
