import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installEditorHost } from "../host";
import { builtInTemplatesEn } from "./builtIns";
import { TemplateDialogRoot } from "./NoteTemplateDialog";
import { kTemplatesStorageKey } from "./templates";

interface FakeNotes {
  active: { rel: string; text: string } | null;
  saved: string[];
  created: string[];
  toasts: [string, string, string?][];
  confirm: boolean;
}

let notes: FakeNotes;
beforeEach(() => {
  localStorage.clear();
  notes = { active: null, saved: [], created: [], toasts: [], confirm: true };
  installEditorHost({
    activeNoteRel: () => notes.active?.rel ?? null,
    activeNoteText: () => notes.active?.text ?? null,
    saveActiveNoteText: async (text) => {
      notes.saved.push(text);
      return true;
    },
    createNote: async (folder, name) => {
      const rel = `${folder}${name}.md`;
      notes.created.push(rel);
      notes.active = { rel, text: "" };
      return rel;
    },
    toast: (kind, title, description) => void notes.toasts.push([kind, title, description]),
    confirm: async () => notes.confirm,
  });
});
afterEach(() => installEditorHost({}));

const openDialog = (mode?: string) =>
  act(() => void window.dispatchEvent(new CustomEvent("qm-open-template-modal", { detail: mode ? { mode } : undefined })));
const card = (name: string) => screen.getByText(name, { selector: "strong" }).closest("li")!;

describe("the template dialog", () => {
  it("creates a dated note from a template, named safely, and fills it", async () => {
    render(<TemplateDialogRoot />);
    openDialog();
    fireEvent.click(card("1:1 Sync Notes"));
    fireEvent.click(screen.getByRole("button", { name: "Use Template" }));
    await waitFor(() => expect(notes.saved).toHaveLength(1));
    expect(notes.created[0]).toMatch(/^1[- ]1 Sync Notes - \d{4}-\d\d-\d\d\.md$/);
    expect(notes.saved[0]).toContain("# 1:1: 1:1 Sync Notes\n");
    expect(notes.saved[0]).not.toContain("{{");
    expect(notes.toasts.at(-1)).toEqual(["success", "Created note from '1:1 Sync Notes' template", undefined]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("fills an empty open note in place, and inserts at the caret when asked to", async () => {
    notes.active = { rel: "Folder/Plan.md", text: "  \n" };
    render(<TemplateDialogRoot />);
    openDialog();
    fireEvent.click(screen.getByRole("button", { name: "Use Template" }));
    await waitFor(() => expect(notes.saved).toHaveLength(1));
    expect(notes.created).toEqual([]);
    expect(notes.saved[0]).toContain("# Meeting: Plan\n");

    const inserted = vi.fn();
    window.addEventListener("qm-insert-text", (e) => inserted((e as CustomEvent).detail.text), { once: true });
    openDialog("insert_current");
    fireEvent.click(screen.getByRole("button", { name: "Insert into Note" }));
    await waitFor(() => expect(inserted).toHaveBeenCalled());
    expect(inserted.mock.calls[0][0]).toContain("# Meeting: Plan\n");
  });

  it("keeps the dialog open and reports a failure to apply", async () => {
    installEditorHost({ toast: (kind, title, d) => void notes.toasts.push([kind, title, d]), createNote: async () => Promise.reject(new Error("disk full")) });
    render(<TemplateDialogRoot />);
    openDialog();
    fireEvent.click(screen.getByRole("button", { name: "Use Template" }));
    await waitFor(() => expect(notes.toasts).toEqual([["danger", "Failed to apply template", "disk full"]]));
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("creates a custom template after asking for a name, and stores it", () => {
    render(<TemplateDialogRoot />);
    openDialog();
    fireEvent.click(screen.getByRole("button", { name: "+ New template" }));
    expect(screen.getByRole("dialog", { name: "New Template" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Create Template" }));
    expect(notes.toasts.at(-1)).toEqual(["warning", "Please enter a template name", undefined]);
    fireEvent.change(screen.getByPlaceholderText("e.g. Weekly 1-on-1 Sync"), { target: { value: "  Standup  " } });
    fireEvent.click(screen.getByRole("button", { name: "Create Template" }));
    const saved = JSON.parse(localStorage.getItem(kTemplatesStorageKey)!);
    const mine = saved.templates.at(-1);
    expect(mine).toMatchObject({ name: "Standup", icon: "📝", description: "Custom user template", category: "work" });
    expect(mine.id).toMatch(/^custom-\d+$/);
    expect(card("Standup").getAttribute("aria-selected")).toBe("true");
  });

  it("filters by search, deletes after confirming, and hides delete for the last one", async () => {
    render(<TemplateDialogRoot />);
    openDialog();
    fireEvent.change(screen.getByRole("textbox", { name: "Search templates" }), { target: { value: "zzz" } });
    expect(screen.getByText('Nothing matches "zzz".')).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Search templates" }), { target: { value: " RECIPE " } });
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Delete template" }));
    await waitFor(() => expect(screen.queryByText("Recipe Note")).toBeNull());
    expect(JSON.parse(localStorage.getItem(kTemplatesStorageKey)!).hidden).toEqual(["recipe-note"]);

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    localStorage.setItem(kTemplatesStorageKey, JSON.stringify({ version: 2, templates: [builtInTemplatesEn[0]], hidden: builtInTemplatesEn.slice(1).map((x) => x.id) }));
    openDialog();
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Search templates" }).value).toBe("");
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
    expect(screen.queryByRole("button", { name: "Delete template" })).toBeNull();
  });
});
