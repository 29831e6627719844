import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useConfigStore } from "../../stores/configStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { modalStack } from "../../stores/modalStack";
import { useNotesStore } from "../../stores/notesStore";

const editNote = vi.fn<(rel: string, change: (text: string) => string) => Promise<boolean>>();
vi.mock("../../actions/saving", () => ({ editNote: (rel: string, change: (text: string) => string) => editNote(rel, change) }));

const { TouchSheets } = await import("./TouchSheets");
const { openSheet } = await import("../../stores/sheetStore");

const editorFont = () => useConfigStore.getState().config.editor.fontFamily;
const pick = (name: string) => fireEvent.click(screen.getByRole("option", { name: new RegExp(`^${name}`) }));

// No drawing surface here: every system font counts as installed.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

beforeEach(() => {
  modalStack.clear();
  useInterfaceStore.getState().reset();
  useConfigStore.getState().setEditor({ fontFamily: "newsreader" });
  editNote.mockReset();
});

describe("the font sheet", () => {
  it("applies each choice at once and puts back the opening font when cancelled", () => {
    render(<TouchSheets />);
    act(() => openSheet({ kind: "fontPicker", target: "editor" }));
    for (const name of ["Lora", "Inter", "Caveat"]) pick(name);
    expect(editorFont()).toBe("caveat");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(useInterfaceStore.getState().mobileSheet).toBeNull();
    expect(editorFont()).toBe("newsreader");
  });

  it("keeps the choice on Done and filters by name, category or id", () => {
    render(<TouchSheets />);
    act(() => openSheet({ kind: "fontPicker", target: "editor" }));
    fireEvent.change(screen.getByRole("searchbox", { name: "Search fonts" }), { target: { value: "hand" } });
    expect(screen.getAllByRole("option")).toHaveLength(10);
    pick("Caveat");
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(editorFont()).toBe("caveat");
  });
});

describe("the page style sheet", () => {
  it("marks the note's own style and writes the chosen one into its front matter", async () => {
    useNotesStore.setState({ activeRel: "a.md", activeData: { page: "grid" } } as never);
    editNote.mockResolvedValue(true);
    render(<TouchSheets />);
    act(() => openSheet({ kind: "pageStylePicker", rel: "a.md" }));
    const marked = screen.getAllByRole("button").filter((b) => b.querySelector(".tabler-icon-check"));
    expect(marked.map((b) => b.textContent)).toEqual(["Grid"]);
    fireEvent.click(screen.getByText("Ruled"));
    await act(async () => undefined);
    expect(editNote).toHaveBeenCalledTimes(1);
    const [rel, change] = editNote.mock.calls[0];
    expect(rel).toBe("a.md");
    expect(change("# Hi\n")).toMatch(/^---\npage: ruled\n---\n/);
  });
});
