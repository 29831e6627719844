import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";

/**
 * Puts the caret after the last block for a press below the content. When that block holds no
 * text of its own (a math block, a table, a drawing), an empty paragraph is added for the caret:
 * selecting the block instead would let the next key replace it. An empty paragraph is never
 * written to the file, so a press alone changes nothing on disk.
 */
export function caretAtEnd(editor: Editor): void {
  const { state } = editor;
  const last = state.doc.lastChild;
  if (last && !last.isTextblock) {
    const end = state.doc.content.size;
    const paragraph = state.schema.nodes.paragraph.create();
    const tr = state.tr.insert(end, paragraph);
    tr.setSelection(TextSelection.create(tr.doc, end + 1));
    editor.view.dispatch(tr.scrollIntoView());
    editor.commands.focus();
    return;
  }
  editor.chain().focus("end").run();
}
