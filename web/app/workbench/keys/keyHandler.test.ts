import { beforeEach, describe, expect, it, vi } from "vitest";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { handleKeyDown } from "./keyHandler";
import { useShortcutStore } from "../../stores/shortcuts";

const created = vi.hoisted(() => ({ notes: 0, folders: 0 }));
vi.mock("../../actions/entries", () => ({
  createNote: async () => void (created.notes += 1),
  createFolder: async () => void (created.folders += 1),
}));

const syncs = vi.hoisted(() => [] as unknown[]);
vi.mock("../../actions/syncNow", () => ({ syncNow: async (options?: unknown) => void syncs.push(options ?? {}) }));

function press(key: string, mods: KeyboardEventInit = {}, target: Element = document.body): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
  Object.defineProperty(event, "target", { value: target });
  handleKeyDown(event);
  return event;
}

beforeEach(() => {
  created.notes = 0;
  created.folders = 0;
  syncs.length = 0;
  useInterfaceStore.getState().reset();
  useShortcutStore.getState().resetAllShortcuts();
  useNotesStore.setState({ vault: { root: "/v", name: "V", noteCount: 0, folderCount: 0 }, activeRel: null });
});

describe("window key handler", () => {
  it("syncs on the sync key, and quietly after saving on the save key", async () => {
    expect(press("F5").defaultPrevented).toBe(true);
    expect(syncs).toEqual([{}]);
    expect(press("s", { ctrlKey: true }).defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(syncs).toEqual([{}, { quiet: true }]));
  });

  it("without a vault only opens the settings", () => {
    useNotesStore.setState({ vault: null });
    expect(press("n", { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(created.notes).toBe(0);
    expect(press(",", { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(useInterfaceStore.getState().settingsTab).toBe("appearance");
  });

  it("creates one note per press, none for auto-repeat, and follows a changed chord at once", () => {
    press("n", { ctrlKey: true });
    press("n", { ctrlKey: true, repeat: true });
    expect(created.notes).toBe(1);
    useShortcutStore.getState().setShortcut("new_note", "Ctrl+Alt+J");
    press("n", { ctrlKey: true });
    press("j", { ctrlKey: true, altKey: true });
    expect(created.notes).toBe(2);
  });

  it("leaves new-folder presses inside a dialog to the dialog", () => {
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    const input = dialog.appendChild(document.createElement("input"));
    document.body.appendChild(dialog);
    expect(press("N", { ctrlKey: true, shiftKey: true }, input).defaultPrevented).toBe(false);
    expect(created.folders).toBe(0);
    press("N", { ctrlKey: true, shiftKey: true });
    expect(created.folders).toBe(1);
    dialog.remove();
  });

  it("Ctrl+F finds in the note from the editor and searches the vault from the left panel", () => {
    useNotesStore.setState({ activeRel: "a.md" });
    press("f", { ctrlKey: true });
    expect(useInterfaceStore.getState().findOpen).toBe(true);
    const aside = document.createElement("aside");
    aside.setAttribute("data-panel-side", "left");
    aside.setAttribute("aria-label", "Panel kiri");
    const field = aside.appendChild(document.createElement("input"));
    document.body.appendChild(aside);
    useInterfaceStore.getState().closeFind();
    // Outside the note the files panel's search takes the key, once that search is in the build.
    press("f", { ctrlKey: true }, field);
    expect(useInterfaceStore.getState()).toMatchObject({ findOpen: false, searchFocusTrigger: 1 });
    aside.remove();
  });
});
