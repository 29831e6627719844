import { Editor } from "@tiptap/core";
import { undo } from "@tiptap/pm/history";
import { TextSelection } from "@tiptap/pm/state";
import { afterEach, describe, expect, it, vi } from "vitest";
import { pasteInShares, plainTextSlice } from "./longPaste";
import { editorExtensions } from "./schema/extensions";

const editors: Editor[] = [];
afterEach(() => {
  editors.splice(0).forEach((e) => e.destroy());
  document.body.replaceChildren();
});

/** An editor holding "Before after." with the caret after "Before ". */
function editorAtCaret(): Editor {
  const element = document.body.appendChild(document.createElement("div"));
  const editor = new Editor({ element, extensions: editorExtensions, content: "<p>Intro</p><p>Before after.</p>" });
  editors.push(editor);
  const at = editor.state.doc.child(0).nodeSize + 1 + "Before ".length;
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, at)));
  return editor;
}

const text = Array.from({ length: 300 }, (_, i) => (i % 7 === 3 ? "" : `line ${i} *not markup*`)).join("\r\n") + "\n\n\nlast";

describe("a long plain-text paste applied a share per frame", () => {
  it("ends as the default paste does, with an edit made meanwhile kept", async () => {
    (globalThis as Record<string, unknown>).ClipboardEvent ??= class extends Event {};
    const reference = editorAtCaret();
    (reference.view as unknown as { pasteText(t: string): boolean }).pasteText(text);

    const editor = editorAtCaret();
    const done = vi.fn();
    pasteInShares(editor, plainTextSlice(editor.schema, text, []), done);
    expect(done).not.toHaveBeenCalled();
    expect(editor.state.doc.childCount).toBe(3);
    // Typed into the first paragraph while the rest is still coming.
    editor.view.dispatch(editor.state.tr.insertText("Typed ", 1));
    await vi.waitFor(() => expect(done).toHaveBeenCalled(), { timeout: 10_000 });
    const expected = reference.getJSON();
    expected.content![0].content![0].text = "Typed Intro";
    expect(editor.getJSON()).toEqual(expected);
  });

  it("is taken back whole by one undo step", async () => {
    const editor = editorAtCaret();
    const before = editor.getJSON();
    const done = vi.fn();
    pasteInShares(editor, plainTextSlice(editor.schema, text, []), done);
    await vi.waitFor(() => expect(done).toHaveBeenCalled(), { timeout: 10_000 });
    expect(editor.state.doc.childCount).toBeGreaterThan(250);
    undo(editor.state, editor.view.dispatch);
    expect(editor.getJSON()).toEqual(before);
  });
});
