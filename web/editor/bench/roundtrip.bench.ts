// Load and save costs of a large note: parsing 1 MB of Markdown into the editor, and writing it
// back after one keystroke, against Tiptap's own setContent of the same document as the floor.
// Run with `npm run bench:editor` (EDITOR_BENCH_KB sets the note's size, 1024 by default); not
// part of `npm test`. Under jsdom most of the load is spent drawing the document's DOM, which the
// floor pays as well.
import { Editor } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";
import { bench, describe } from "vitest";
import { documentToMarkdown } from "../documentToMarkdown";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";

const section = (i: number) => `## Section ${i}

A paragraph with **bold**, *italic*, ==highlight==, [[Note ${i}#Part|alias]], $x_${i}^2$ and a [link](https://example.org/${i}).
It wraps onto a second line with \`code\` and more words to make it read like prose.

- [ ] task ${i} @2025-01-01 #work
  - [x] nested ${i}
- [ ] another

> [!note]- Callout ${i}
> Body text of the callout.

| a | b |
|:--|--:|
| ${i} | ${i * 2} |

\`\`\`ts
const value${i} = ${i};
\`\`\`

`;

let note = "---\ntitle: Big\n---\n\n";
const size = Number(process.env.EDITOR_BENCH_KB ?? 1024) * 1024;
for (let i = 0; note.length < size; i++) note += section(i);

const editor = new Editor({ extensions: editorExtensions, content: "" });
const parsed = markdownToDocument(note, editorExtensions);

const opts = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };

function load(): void {
  editor.commands.clearContent(false);
  const p = markdownToDocument(note, editorExtensions);
  editor.view.updateState(EditorState.create({ doc: editor.schema.nodeFromJSON(p.doc), plugins: editor.state.plugins }));
  editor.state.doc.forEach((child, _o, i) => {
    if (p.source) p.source.blocks[i].key = JSON.stringify(child.toJSON());
  });
}

describe(`${Math.round(size / 1024)} KiB note`, () => {
  bench("load into the editor (parse, source map, state, re-key)", load, opts);
  bench("floor: Tiptap setContent of the same document", () => {
    editor.commands.clearContent(false);
    editor.commands.setContent(parsed.doc, false);
  }, opts);

  load();
  const source = markdownToDocument(note, editorExtensions).source;
  editor.state.doc.forEach((child, _o, i) => {
    if (source) source.blocks[i].key = JSON.stringify(child.toJSON());
  });
  bench("serialise after one keystroke", () => {
    editor.commands.insertContentAt(20, "x");
    documentToMarkdown(editor.getJSON(), { source, frontmatterBlock: parsed.frontmatterBlock });
  }, { ...opts, iterations: 5 });
});
