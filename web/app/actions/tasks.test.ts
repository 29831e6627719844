import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../shell";
import { useIndexStore } from "../stores/indexStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { initialNotesState, setActiveContent, useNotesStore } from "../stores/notesStore";
import { fakeCore, type FakeCore } from "../testing/fakeCore";
import { openNote } from "./openNote";
import { flushAll, resetSavingForTests } from "./saving";
import { toggleTask } from "./tasks";

const notes = () => useNotesStore.getState();

/** The core's toggle: the line must still read as the view saw it. */
function withToggle(core: FakeCore) {
  core.override = (cmd, args) => {
    if (cmd !== "task_toggle") return undefined;
    const rel = args.rel as string;
    const lines = core.files.get(rel)!.split("\n");
    const at = args.lineNumber as number;
    if (lines[at] !== args.expectedLine) throw { code: "modified", message: "line changed" };
    lines[at] = lines[at].replace("[ ]", "[x]");
    core.files.set(rel, lines.join("\n"));
    const task = { id: "t", rel, noteTitle: "a", folderRel: "", lineNumber: at, rawLine: lines[at], text: "t", completed: true, tags: [] };
    return { task, updatedContent: core.files.get(rel) };
  };
}

beforeEach(() => {
  useNotesStore.setState(initialNotesState());
  useInterfaceStore.getState().reset();
  useIndexStore.getState().reset();
  resetSavingForTests();
});
afterEach(() => setTransport(null));

describe("task edits", () => {
  it("saves the open note first and loads the rewritten file back into it", async () => {
    const core = fakeCore({ "a.md": "- [ ] one\n" });
    withToggle(core);
    await openNote("a.md");
    setActiveContent("- [ ] one\n- [ ] two\n");
    expect(await toggleTask("a.md", 1, "- [ ] two", true)).toBe(true);
    expect(core.files.get("a.md")).toBe("- [ ] one\n- [x] two\n");
    expect(notes()).toMatchObject({ activeRaw: "- [ ] one\n- [x] two\n", isDirty: false });
    // The next save of the open note is based on the rewritten file, not on the one before it.
    setActiveContent("- [ ] one\n- [x] two\nthree\n");
    expect(await flushAll()).toBe(true);
    expect(core.files.get("a.md")).toBe("- [ ] one\n- [x] two\nthree\n");
  });

  it("refreshes the list when the line changed meanwhile", async () => {
    const core = fakeCore({ "a.md": "- [ ] one\n" });
    withToggle(core);
    expect(await toggleTask("a.md", 0, "- [ ] other", true)).toBe(false);
    expect(core.files.get("a.md")).toBe("- [ ] one\n");
    expect(useInterfaceStore.getState().toasts.at(-1)).toMatchObject({ title: "That task changed — list refreshed", variant: "warning" });
  });
});
