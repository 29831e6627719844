import type { Editor } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";
import { documentToMarkdown } from "../documentToMarkdown";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";
import type { SourceMap } from "../sourceMap";

// The editor's load and save paths as the note pane runs them, for the benchmarks under jsdom
// and in the browser page alike.

export interface Loaded {
  source: SourceMap | null;
  frontmatterBlock: string;
}

/** Parse, a fresh state with its own history, and the source map re-keyed to the editor's nodes. */
export function loadNote(editor: Editor, note: string): Loaded {
  const parsed = markdownToDocument(note, editorExtensions);
  editor.view.updateState(EditorState.create({ doc: editor.schema.nodeFromJSON(parsed.doc), plugins: editor.state.plugins }));
  const source = parsed.source;
  if (source && editor.state.doc.childCount === source.blocks.length) {
    editor.state.doc.forEach((child, _o, i) => {
      source.blocks[i].key = JSON.stringify(child.toJSON());
    });
  }
  return { source, frontmatterBlock: parsed.frontmatterBlock };
}

/** One keystroke near the top of the note. */
export function typeOneKey(editor: Editor): void {
  editor.commands.insertContentAt(40, "x");
}

/** The whole note written back, as the editor's flush does after an edit. */
export function serialise(editor: Editor, loaded: Loaded): string {
  return documentToMarkdown(editor.getJSON(), loaded);
}
