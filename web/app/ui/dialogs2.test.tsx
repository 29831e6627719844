import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useInterfaceStore } from "../stores/interfaceStore";
import { modalStack } from "../stores/modalStack";
import { useNotesStore } from "../stores/notesStore";

const appendToDailyNote = vi.fn<(text: string) => Promise<string | null>>();
const moveEntry = vi.fn<(rel: string, dest: string) => Promise<boolean>>();
vi.mock("../actions/capture", () => ({ appendToDailyNote: (text: string) => appendToDailyNote(text) }));
vi.mock("../actions/entries", () => ({ moveEntry: (rel: string, dest: string) => moveEntry(rel, dest) }));

const { QuickCaptureDialog, isSubmitKey } = await import("./QuickCaptureDialog");
const { default: MoveToModal } = await import("./MoveToModal");

const toastTitles = () => useInterfaceStore.getState().toasts.map((t) => t.title);

beforeEach(() => {
  modalStack.clear();
  useInterfaceStore.getState().reset();
  appendToDailyNote.mockReset();
  moveEntry.mockReset();
});

describe("quick capture", () => {
  const open = () => {
    render(<QuickCaptureDialog />);
    act(() => useInterfaceStore.getState().setQuickCaptureOpen(true));
    return screen.getByRole("textbox", { name: "Capture a thought" }) as HTMLTextAreaElement;
  };

  it("adds the draft on Enter, closes and offers to open today's note", async () => {
    appendToDailyNote.mockResolvedValue("Daily/2025-03-01.md");
    const area = open();
    fireEvent.change(area, { target: { value: "[] buy milk" } });
    fireEvent.keyDown(area, { key: "Enter" });
    await waitFor(() => expect(useInterfaceStore.getState().quickCaptureOpen).toBe(false));
    expect(appendToDailyNote).toHaveBeenCalledWith("[] buy milk");
    expect(toastTitles()).toContain("Added to today’s note");
  });

  it("keeps the dialog and the draft when the capture fails, and starts empty when opened again", async () => {
    appendToDailyNote.mockResolvedValue(null);
    const area = open();
    fireEvent.change(area, { target: { value: "call Ann" } });
    fireEvent.click(screen.getByRole("button", { name: /Add to today/ }));
    await waitFor(() => expect(appendToDailyNote).toHaveBeenCalledTimes(1));
    await act(async () => undefined);
    expect(useInterfaceStore.getState().quickCaptureOpen).toBe(true);
    expect(area.value).toBe("call Ann");
    act(() => useInterfaceStore.getState().setQuickCaptureOpen(false));
    act(() => useInterfaceStore.getState().setQuickCaptureOpen(true));
    expect((screen.getByRole("textbox", { name: "Capture a thought" }) as HTMLTextAreaElement).value).toBe("");
  });

  it("ignores a blank draft", () => {
    const area = open();
    fireEvent.change(area, { target: { value: "   " } });
    fireEvent.keyDown(area, { key: "Enter" });
    expect(appendToDailyNote).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: /Add to today/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    [{ key: "Enter", shiftKey: false }, true],
    [{ key: "Enter", shiftKey: true }, false],
    [{ key: "Enter", shiftKey: false, isComposing: true }, false],
    [{ key: "Enter", shiftKey: false, keyCode: 229 }, false],
    [{ key: "a", shiftKey: false }, false],
  ])("submit key %o -> %s", (event, expected) => expect(isSubmitKey(event)).toBe(expected));
});

describe("move to", () => {
  beforeEach(() => {
    useNotesStore.setState({
      tree: {
        kind: "folder",
        name: "",
        rel: "",
        children: [
          { kind: "folder", name: "Projects", rel: "Projects", children: [{ kind: "note", name: "plan.md", rel: "Projects/plan.md" }] },
          { kind: "folder", name: "Archive", rel: "Archive", children: [] },
        ],
      } as never,
    });
  });
  const show = (rel: string) => {
    const onClose = vi.fn();
    render(<MoveToModal isOpen rel={rel} onClose={onClose} />);
    return onClose;
  };

  it("moves into the highlighted folder with the arrow keys and Enter, and names the destination", async () => {
    moveEntry.mockResolvedValue(true);
    const onClose = show("Projects/plan.md");
    expect(screen.getByRole("dialog").getAttribute("aria-label")).toBe("Move to — plan");
    const field = screen.getByPlaceholderText("Find folder…");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onClose).toHaveBeenCalled();
    await waitFor(() => expect(moveEntry).toHaveBeenCalledWith("Projects/plan.md", "Archive"));
    await waitFor(() => expect(toastTitles()).toContain("Moved 'plan' into 'Archive'"));
  });

  it("only closes when the current folder is chosen", () => {
    const onClose = show("Projects/plan.md");
    fireEvent.change(screen.getByPlaceholderText("Find folder…"), { target: { value: "proj" } });
    fireEvent.click(screen.getByRole("option", { name: /Projects/ }));
    expect(onClose).toHaveBeenCalled();
    expect(moveEntry).not.toHaveBeenCalled();
  });

  it("reports a move to the top level and shows an empty filter result", async () => {
    moveEntry.mockResolvedValue(true);
    show("Projects/plan.md");
    const field = screen.getByPlaceholderText("Find folder…");
    fireEvent.change(field, { target: { value: "zzz" } });
    expect(screen.getByText("No folders found")).toBeTruthy();
    fireEvent.change(field, { target: { value: "top" } });
    fireEvent.click(screen.getByRole("option", { name: /Notes \(top level\)/ }));
    await waitFor(() => expect(toastTitles()).toContain("Moved 'plan' to the top level"));
    expect(moveEntry).toHaveBeenCalledWith("Projects/plan.md", "");
  });
});
