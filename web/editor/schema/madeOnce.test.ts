import { Editor } from "@tiptap/core";
import StarterKit from "@tiptap/starter-kit";
import { afterEach, describe, expect, it, vi } from "vitest";
import { editorExtensions } from "./extensions";
import { makeEditorsCheaply } from "./madeOnce";

makeEditorsCheaply();


describe("editors made from one list of extensions", () => {
  const made: Editor[] = [];
  const make = (content: string, extensions = editorExtensions) => {
    const editor = new Editor({ extensions, content });
    made.push(editor);
    return editor;
  };
  afterEach(() => {
    for (const e of made.splice(0)) e.destroy();
  });

  it("share the schema, and each keeps its own plug-ins, commands and storage", () => {
    const first = make("<p>one</p>");
    first.destroy();
    const second = make("<p>two</p>");
    const third = make("<p>three</p>");
    expect(second.schema).toBe(first.schema);
    expect(third.schema).toBe(first.schema);
    expect(second.state.plugins).not.toBe(third.state.plugins);
    // A document of one goes to the other as it is, and the other's commands edit it.
    third.commands.setContent(second.state.doc.toJSON());
    third.commands.setTextSelection(4);
    third.commands.insertContent("!");
    expect(third.getText()).toBe("two!");
    expect(second.getText()).toBe("two");
    expect(third.storage).toHaveProperty("wikiLink");
    expect(third.extensionManager.splittableMarks.length).toBeGreaterThan(0);
    // The undo history is the editor's own.
    expect(third.can().undo()).toBe(true);
    expect(second.can().undo()).toBe(false);
  });

  it("keep apart the schemas of different lists", () => {
    const plain = make("<p>x</p>", [StarterKit]);
    expect(plain.schema).not.toBe(make("<p>y</p>").schema);
    expect(plain.schema.nodes.wikiLink).toBeUndefined();
  });

  it("read the page's selection only while they have the focus", () => {
    const host = document.createElement("div");
    document.body.append(host);
    const editor = new Editor({ element: host, extensions: editorExtensions, content: "<p>one</p>" });
    made.push(editor);
    const reads = vi.spyOn(document, "getSelection");
    editor.commands.setContent("<p>two</p><p>three</p>");
    editor.commands.setTextSelection(3);
    expect(reads).not.toHaveBeenCalled();
    editor.view.focus();
    editor.commands.setTextSelection(2);
    expect(reads).toHaveBeenCalled();
    const selection = document.getSelection()!;
    expect(editor.view.dom.contains(selection.anchorNode)).toBe(true);
    expect(selection.anchorOffset).toBe(1);
    host.remove();
  });

  it("read nothing once taken off the page, without asking for the focus", () => {
    // ProseMirror's focus handler reads the selection again a moment later; by then the view can
    // be off the page (or the page gone), where asking for the focus has no page to look in.
    const host = document.createElement("div");
    document.body.append(host);
    const editor = new Editor({ element: host, extensions: editorExtensions, content: "<p>one</p>" });
    made.push(editor);
    host.remove();
    const asked = vi.spyOn(editor.view, "hasFocus");
    const reader = (editor.view as unknown as { domSel: { readRange(): { anchorNode: Node | null } } }).domSel;
    expect(reader.readRange().anchorNode).toBeNull();
    expect(asked).not.toHaveBeenCalled();
  });

  it("keep the note on the page when the node views are asked for again", () => {
    const editor = make("<p>kept</p><pre><code>x</code></pre>");
    const drawn = editor.view.dom.firstChild;
    editor.createNodeViews();
    expect(editor.view.dom.firstChild).toBe(drawn);
    expect(editor.view.dom.textContent).toContain("kept");
  });
});
