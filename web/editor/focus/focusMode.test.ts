import { Editor } from "@tiptap/core";
import { NodeSelection, TextSelection } from "@tiptap/pm/state";
import { afterEach, describe, expect, it } from "vitest";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";
import { focusBlockRange, typewriterScrollDelta, type FocusModeStorage } from "./focusMode";

let editor: Editor | null = null;
afterEach(() => editor?.destroy());

function open(markdown: string): Editor {
  editor = new Editor({ extensions: editorExtensions, content: markdownToDocument(markdown, editorExtensions).doc });
  return editor;
}
/** Start position of the text inside the index-th top-level block. */
const inside = (ed: Editor, index: number) => {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += ed.state.doc.child(i).nodeSize;
  return pos + 1;
};

describe("paragraph focus", () => {
  const doc = "one\n\ntwo\n\n- three\n- four\n\nfive\n";

  it("keeps the blocks from the selection's start to its end bright", () => {
    const ed = open(doc);
    const d = ed.state.doc;
    expect(focusBlockRange(d, TextSelection.create(d, inside(ed, 1)))).toEqual([1, 1]);
    expect(focusBlockRange(d, TextSelection.create(d, inside(ed, 0), inside(ed, 2) + 3))).toEqual([0, 2]);
  });

  it("with a whole block selected as a node marks only that block", () => {
    const ed = open(doc);
    const d = ed.state.doc;
    const sel = NodeSelection.create(d, inside(ed, 1) - 1);
    expect(focusBlockRange(d, sel)).toEqual([1, 1]);
    expect(focusBlockRange(d, NodeSelection.create(d, 0))).toEqual([0, 0]);
  });

  it("draws the marks only while switched on", () => {
    const ed = open(doc);
    const storage = (ed.storage as unknown as { focusMode: FocusModeStorage }).focusMode;
    ed.commands.setTextSelection(inside(ed, 3));
    expect(ed.view.dom.querySelectorAll(".qm-focus-current")).toHaveLength(0);
    storage.paragraph = true;
    ed.view.dispatch(ed.state.tr);
    const marked = [...ed.view.dom.querySelectorAll(".qm-focus-current")].map((n) => n.textContent);
    expect(marked).toEqual(["five"]);
  });
});

describe("typewriter scrolling", () => {
  const at = { caretTop: 600, containerTop: 100, visibleHeight: 1000 };

  it.each<[string, number, number, number, number | null]>([
    ["scrolls the caret to the typewriter line right after typing", 1000, 1300, 600, 80],
    ["does not scroll two seconds after the last key", 1000, 3000, 600, null],
    ["does not scroll after a mouse press cleared the time", 0, 1200, 600, null],
    ["never scrolls less than two pixels", 1000, 1100, 521.5, null],
    ["scrolls up as well", 1000, 1100, 400, -120],
  ])("%s", (_name, lastTyped, now, caretTop, expected) => {
    expect(typewriterScrollDelta({ ...at, lastTyped, now, caretTop })).toBe(expected);
  });
});
