import type { Editor } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Selection, TextSelection, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { kHeldMark } from "./holdBack";

/**
 * Puts the caret after the last block for a press below the content. When that block is not a
 * paragraph (a code block, a callout, a list, a heading, a math block, a table, a drawing), an
 * empty paragraph is added for the caret: inside the block the next key would go into the code or
 * the list, and a block without text of its own would be replaced by it. An empty paragraph is
 * never written to the file, so a press alone changes nothing on disk.
 */
export function caretAtEnd(editor: Editor): void {
  const tr = caretAfterLastBlock(editor.state.tr) ?? editor.state.tr.setSelection(Selection.atEnd(editor.state.doc));
  editor.view.dispatch(tr.scrollIntoView());
  // At once: the editor's own focus command waits for the next frame, and keys typed right after
  // the press would go to whatever held the focus until then.
  editor.view.focus();
}

/** The transaction that adds a paragraph after a last block other than a paragraph, with the caret in it; null when the last block is one. */
export function caretAfterLastBlock(tr: Transaction): Transaction | null {
  const last: PmNode | null = tr.doc.lastChild;
  if (!last || last.type.name === "paragraph") return null;
  const end = tr.doc.content.size;
  tr.insert(end, tr.doc.type.schema.nodes.paragraph.create());
  return tr.setSelection(TextSelection.create(tr.doc, end + 1));
}

/** Whether a press of the main button lies below the document's last block, off the block itself. */
export function pressIsBelowLastBlock(view: EditorView, event: MouseEvent): boolean {
  if (event.button !== 0 || event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return false;
  const { doc } = view.state;
  const last = doc.lastChild;
  if (!last) return false;
  const dom = view.nodeDOM(doc.content.size - last.nodeSize);
  // A last block held back from the page (a long note drawn as the view nears its end) has no box.
  if (!(dom instanceof HTMLElement) || dom.contains(event.target as Node | null) || dom.hasAttribute(kHeldMark)) return false;
  return event.clientY > dom.getBoundingClientRect().bottom;
}
