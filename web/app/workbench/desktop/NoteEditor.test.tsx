import { act, cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useNotesStore } from "../../stores/notesStore";
import { resetAfterStart } from "./afterStart";
import { NoteEditor } from "./NoteEditor";

const nextTask = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  resetAfterStart();
  useNotesStore.setState({ activeRel: "Plan.md", activeRaw: "# Plan\n\nFirst step.\n", activeData: {} });
});
afterEach(() => {
  cleanup();
  useNotesStore.setState({ activeRel: null, activeRaw: null, activeData: {} });
});

describe("the main pane's editor at start", () => {
  it("keeps the note's place on the first render and shows the note in the editor from the next task", async () => {
    const { container } = render(<NoteEditor />);
    const host = container.querySelector("#qm-active-note");
    expect(host?.getAttribute("data-rel")).toBe("Plan.md");
    expect(container.querySelector(".ProseMirror")).toBeNull();
    await nextTask();
    await waitFor(() => expect(container.querySelector(".ProseMirror p")?.textContent).toBe("First step."));
    expect(container.querySelector("#qm-active-note")).toBe(host);
  });

  it("makes the editor at once for a note opened after the start", async () => {
    const first = render(<NoteEditor />);
    await nextTask();
    first.unmount();
    useNotesStore.setState({ activeRel: "Other.md", activeRaw: "Other text.\n" });
    const { container } = render(<NoteEditor />);
    expect(container.querySelector(".ProseMirror p")?.textContent).toBe("Other text.");
  });
});
