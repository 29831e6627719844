import type { Node as PMNode } from "@tiptap/pm/model";
import type { EditorState } from "@tiptap/pm/state";
import { taskTextEdits, type TaskEditRequest } from "./taskLines";

// The task item under the caret and the writing of a date and tags request into its text.

export interface LiveTaskItem {
  /** The range of the item's first text block's content. */
  from: number;
  to: number;
  itemPos: number;
  /** That block's text, with U+FFFC for every leaf that is not text. */
  text: string;
}

const kLeaf = "\uFFFC";

function blockText(doc: PMNode, from: number, to: number): string {
  return doc.textBetween(from, to, undefined, kLeaf);
}

function itemAt(doc: PMNode, itemPos: number): LiveTaskItem | null {
  const item = doc.nodeAt(itemPos);
  const first = item?.firstChild;
  if (!item || item.type.name !== "taskItem" || !first?.isTextblock) return null;
  const from = itemPos + 2;
  const to = from + first.content.size;
  return { from, to, itemPos, text: blockText(doc, from, to) };
}

/** The nearest task item above the selection's start whose first child is a text block. */
export function currentTaskItem(state: EditorState): LiveTaskItem | null {
  const $from = state.selection.$from;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    if ($from.node(depth).type.name !== "taskItem") continue;
    const live = itemAt(state.doc, $from.before(depth));
    if (live) return live;
  }
  return null;
}

/** Finds the remembered item again: where it was, else the one item holding exactly its text. */
export function relocateTaskItem(doc: PMNode, remembered: LiveTaskItem): LiveTaskItem | null {
  const there = remembered.to <= doc.content.size ? itemAt(doc, remembered.itemPos) : null;
  if (there && there.from === remembered.from && there.text === remembered.text) return there;
  const found: LiveTaskItem[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name !== "taskItem") return true;
    const live = itemAt(doc, pos);
    if (live && live.text === remembered.text) found.push(live);
    return true;
  });
  return found.length === 1 ? found[0] : null;
}

/** The transaction steps of a request on the item, applied to `tr`; false when nothing changed. */
export function applyTaskRequest(state: EditorState, item: LiveTaskItem, request: TaskEditRequest) {
  const edits = taskTextEdits(item.text, request);
  if (edits.length === 0) return null;
  const tr = state.tr;
  for (const edit of edits) {
    if (edit.insert) tr.insertText(edit.insert, item.from + edit.from, item.from + edit.to);
    else tr.delete(item.from + edit.from, item.from + edit.to);
  }
  return tr;
}
