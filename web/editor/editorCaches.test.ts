import { Schema } from "@tiptap/pm/model";
import { EditorState } from "@tiptap/pm/state";
import { afterEach, describe, expect, it } from "vitest";
import { clearEditorCaches, dropEditorStates, renameEditorStates, storeEditorState, takeEditorState } from "./editorCaches";

const schema = new Schema({ nodes: { doc: { content: "text*" }, text: {} } });
const state = EditorState.create({ schema });

describe("the editor-state cache", () => {
  afterEach(clearEditorCaches);

  it("gives a state back once, and only for the text it was kept with", () => {
    storeEditorState("a.md", "one", state);
    storeEditorState("b.md", "two", state);
    expect(takeEditorState("a.md", "changed on disk")).toBeNull();
    expect(takeEditorState("a.md", "one")).toBeNull();
    expect(takeEditorState("b.md", "two")).toBe(state);
    expect(takeEditorState("b.md", "two")).toBeNull();
  });

  it("follows a renamed folder and forgets a deleted one, leaving look-alike names alone", () => {
    for (const rel of ["Work/a.md", "Work/Deep/b.md", "Workshop/c.md"]) storeEditorState(rel, rel, state);
    renameEditorStates("Work", "Jobs");
    expect(takeEditorState("Jobs/a.md", "Work/a.md")).toBe(state);
    dropEditorStates("Jobs/Deep");
    expect(takeEditorState("Jobs/Deep/b.md", "Work/Deep/b.md")).toBeNull();
    expect(takeEditorState("Workshop/c.md", "Workshop/c.md")).toBe(state);
  });

  it("keeps the eight newest notes", () => {
    for (let i = 0; i < 9; i++) storeEditorState(`${i}.md`, "t", state);
    storeEditorState("1.md", "t", state); // refreshed: now the newest
    storeEditorState("9.md", "t", state);
    expect(takeEditorState("0.md", "t")).toBeNull();
    expect(takeEditorState("2.md", "t")).toBeNull();
    expect(takeEditorState("1.md", "t")).toBe(state);
  });
});
