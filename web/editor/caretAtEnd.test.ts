import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { caretAtEnd } from "./caretAtEnd";
import { markdownToDocument } from "./markdownToDocument";
import { editorExtensions } from "./schema/extensions";

let editor: Editor | null = null;
afterEach(() => editor?.destroy());

describe("a press below the last block", () => {
  it.each([
    ["$$E = mc^2$$\n", ["mathBlock", "paragraph"], "X"],
    ["| a |\n|---|\n| 1 |\n", ["table", "paragraph"], "X"],
    ["Text\n", ["paragraph"], "TextX"],
  ])("after %j types into a paragraph and keeps the block", (text, types, last) => {
    editor = new Editor({ element: document.createElement("div"), extensions: editorExtensions, content: markdownToDocument(text, editorExtensions).doc });
    caretAtEnd(editor);
    editor.commands.insertContent("X");
    const doc = editor.state.doc;
    expect(doc.content.content.map((n) => n.type.name)).toEqual(types);
    expect(doc.lastChild?.textContent).toBe(last);
  });

  it("gives the editor the focus at once, before the next frame, for the keys typed right after", () => {
    const element = document.body.appendChild(document.createElement("div"));
    editor = new Editor({ element, extensions: editorExtensions, content: markdownToDocument("```js\nconst x = 1;\n```\n", editorExtensions).doc });
    caretAtEnd(editor);
    expect(editor.view.hasFocus()).toBe(true);
    element.remove();
  });
});
