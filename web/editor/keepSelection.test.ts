import { describe, expect, it, vi } from "vitest";
import { Schema } from "@tiptap/pm/model";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import { EditorView } from "@tiptap/pm/view";
import { dispatchKeepingSelection } from "./keepSelection";

const schema = new Schema({
  nodes: { doc: { content: "block+" }, paragraph: { group: "block", content: "text*", toDOM: () => ["p", 0] }, text: {} },
});
const para = (text: string) => schema.node("paragraph", null, [schema.text(text)]);

function focusedView() {
  const place = document.body.appendChild(document.createElement("div"));
  const view = new EditorView(place, { state: EditorState.create({ doc: schema.node("doc", null, [para("first"), para("second")]) }) });
  view.focus();
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 3)));
  const sync = vi.spyOn((view as unknown as { domSel: { sync(): void } }).domSel, "sync");
  return { view, sync };
}

describe("dispatchKeepingSelection", () => {
  it("appends blocks without putting the unchanged selection back on the page", () => {
    const { view, sync } = focusedView();
    dispatchKeepingSelection(view, view.state.tr.insert(view.state.doc.content.size, [para("third"), para("fourth")]));
    expect(view.state.doc.childCount).toBe(4);
    expect(view.dom.querySelectorAll("p")).toHaveLength(4);
    expect(view.state.selection.from).toBe(3);
    expect(sync).not.toHaveBeenCalled();
    expect(view.dom.querySelector("p")!.contains(document.getSelection()!.anchorNode)).toBe(true);
    // The view goes back to syncing as usual.
    view.dispatch(view.state.tr.insertText("x"));
    expect(sync).toHaveBeenCalled();
    view.destroy();
  });

  it("syncs a transaction that moves the selection", () => {
    const { view, sync } = focusedView();
    const tr = view.state.tr.insert(view.state.doc.content.size, para("third"));
    dispatchKeepingSelection(view, tr.setSelection(TextSelection.create(tr.doc, 10)));
    expect(view.state.selection.from).toBe(10);
    expect(sync).toHaveBeenCalled();
    view.destroy();
  });
});
