import { describe, expect, it, vi } from "vitest";
import { translate } from "../../app/i18n/translate";
import { createHandwritingPage, createNote } from "../../app/actions/entries";
import { noteCardId } from "../../app/model/sections";
import { removeNoteCardWithUndo, useLayoutStore } from "../../app/stores/layoutStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { TreeNode } from "../../app/stores/notesStore";
import { fileEntryActions, type FileEntryContext } from "./entryActions";

vi.mock("../../app/actions/entries", () => ({
  createNote: vi.fn(async () => "Work/Untitled.md"),
  createHandwritingPage: vi.fn(async () => "Work/Untitled.md"),
  createFolder: vi.fn(async () => "Work/New Folder"),
  duplicateNote: vi.fn(async () => null),
}));

const noop = () => undefined;
const context = (extra: Partial<FileEntryContext> = {}): FileEntryContext => ({
  selection: [],
  pinned: ["Plan.md"],
  t: (key, values) => translate(key, values, "en"),
  onRename: noop,
  onDelete: noop,
  onDeleteSelected: noop,
  onCreated: noop,
  ...extra,
});
const note: TreeNode = { kind: "note", name: "Plan.md", rel: "Plan.md" };
const folder: TreeNode = { kind: "folder", name: "Work", rel: "Work" };
const labels = (node: TreeNode, extra?: Partial<FileEntryContext>) => fileEntryActions(node, context(extra)).map((a) => (a.divider ? "—" : a.label));

describe("entry actions", () => {
  it.each([
    ["a note in the menu", note, {}, ["Unpin note", "Show as a card on Home", "Duplicate note", "Rename", "Move to…", expect.any(String), "—", "Delete"]],
    ["a folder in the menu", folder, {}, ["New note here", "New handwriting page here", "New subfolder", "Rename", "Move to…", expect.any(String), "—", "Delete"]],
    ["a note in the sheet", note, { surface: "sheet", onCategory: noop }, ["Rename", "Move to folder", "Category", "Unpin", "—", "Delete"]],
    ["a folder in the sheet", folder, { surface: "sheet" }, ["New note here", "New folder", "Rename folder", "Move to folder", "—", "Delete"]],
  ] as const)("lists %s", (_, node, extra, expected) => {
    expect(labels(node, extra)).toEqual(expected);
  });

  it("acts on the whole selection in the menu only", () => {
    const selection = ["Plan.md", "Other.md"];
    expect(labels(note, { selection }).slice(0, 2)).toEqual(["Pin 2 notes to top", "Add 2 cards to Home"]);
    expect(labels(note, { selection, surface: "sheet" })[0]).toBe("Rename");
  });

  it("leads the sheet's rename, move and new folder to the given places", () => {
    const went: string[] = [];
    const actions = fileEntryActions(folder, context({ surface: "sheet", onRename: () => went.push("rename"), onMove: () => went.push("move"), onNewFolder: () => went.push("newFolder") }));
    for (const icon of ["newFolder", "rename", "move"] as const) void actions.find((a) => a.icon === icon)?.run();
    expect(went).toEqual(["newFolder", "rename", "move"]);
  });

  it("makes a handwriting page, not a plain note, from a folder's menu, and renames it", async () => {
    const created: string[] = [];
    const item = fileEntryActions(folder, context({ onCreated: (rel) => created.push(rel) })).find((a) => a.label === "New handwriting page here");
    await item?.run();
    expect(createHandwritingPage).toHaveBeenCalledWith("Work");
    expect(createNote).not.toHaveBeenCalled();
    expect(created).toEqual(["Work/Untitled.md"]);
  });
});

describe("taking a note's card off Home from a menu", () => {
  it("says so with an undo that puts the card back", () => {
    useLayoutStore.getState().pinNoteToHome("Plan.md", 0);
    const onHome = () => useLayoutStore.getState().sections.some((s) => s.id === noteCardId("Plan.md"));
    expect(onHome()).toBe(true);
    removeNoteCardWithUndo("Plan.md");
    expect(onHome()).toBe(false);
    const toast = useInterfaceStore.getState().toasts.at(-1);
    expect(toast).toMatchObject({ title: "Card removed from Home", action: { label: "Undo" } });
    toast?.action?.onClick();
    expect(onHome()).toBe(true);
  });
});
