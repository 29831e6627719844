import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { blockJsonCache } from "./blockJson";
import { markdownToDocument } from "./markdownToDocument";
import { schemaExtensions } from "./schema/extensions";

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((e) => e.destroy()));

describe("blockJsonCache", () => {
  it("gives the document's JSON, reading again only the blocks an edit changed", () => {
    const note = "# Title\n\nOne **two** [link](https://example.org)\n\n- [ ] task\n\n```js\ncode\n```\n";
    const editor = new Editor({ extensions: schemaExtensions, content: markdownToDocument(note, schemaExtensions).doc });
    editors.push(editor);
    const cache = blockJsonCache();
    const before = cache.docJSON(editor.state.doc);
    expect(before).toEqual(editor.state.doc.toJSON());
    editor.commands.insertContentAt(3, "x");
    const after = cache.docJSON(editor.state.doc);
    expect(after).toEqual(editor.state.doc.toJSON());
    // The edited heading is read again; the blocks after it are the same objects as before.
    expect(after.content![0]).not.toBe(before.content![0]);
    expect(after.content!.slice(1).every((b, i) => b === before.content![i + 1])).toBe(true);
    expect(after.content!.map(cache.keyOf)).toEqual(after.content!.map((b) => JSON.stringify(b)));
    editor.commands.setContent("");
    expect(cache.docJSON(editor.state.doc)).toEqual(editor.state.doc.toJSON());
  });
});
