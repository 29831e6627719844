import { Editor, type JSONContent } from "@tiptap/core";
import TiptapPlaceholder from "@tiptap/extension-placeholder";
import { TextSelection } from "@tiptap/pm/state";
import type { DecorationSet } from "@tiptap/pm/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { schemaExtensions } from "./extensions";
import { Placeholder } from "./placeholder";

// The placeholder looks only at the blocks touching the caret; it must mark exactly what Tiptap's,
// which walks the whole note, marks.

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((e) => e.destroy()));

const p = (text?: string): JSONContent => ({ type: "paragraph", content: text ? [{ type: "text", text }] : [] });
const doc = (...content: JSONContent[]): JSONContent => ({ type: "doc", content });

function marks(placeholder: typeof Placeholder | typeof TiptapPlaceholder, content: JSONContent, at: number, editable = true): string[] {
  const extensions = [...schemaExtensions.filter((e) => e.name !== "placeholder"), placeholder.configure({ placeholder: "Write" })];
  const editor = new Editor({ extensions, content, editable });
  editors.push(editor);
  const { view } = editor;
  // Also between blocks, where a node selection or the gap cursor puts the anchor.
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at)));
  const plugin = view.state.plugins.find((pl) => (pl as unknown as { key: string }).key.startsWith("placeholder$"))!;
  const set = plugin.props.decorations!.call(plugin, view.state) as DecorationSet | null;
  return (set?.find() ?? []).map((d) => `${d.from}-${d.to} ${JSON.stringify((d as unknown as { type: { attrs: unknown } }).type.attrs)}`);
}

describe("placeholder", () => {
  // A text selection between blocks is only warned about.
  beforeEach(() => void vi.spyOn(console, "warn").mockImplementation(() => {}));
  const list = { type: "bulletList", content: [{ type: "listItem", content: [p()] }] };
  const notes: JSONContent[] = [
    doc(p()),
    doc(p(), p()),
    doc(p("One"), p(), p(), p("Two"), p()),
    doc({ type: "heading", attrs: { level: 1 }, content: [] }, p("Text"), list, { type: "blockquote", content: [p()] }, p()),
  ];
  it.each(notes.map((n, i) => [i, n] as const))("marks what Tiptap's marks, wherever the caret is (note %i)", (_i, note) => {
    const size = new Editor({ extensions: schemaExtensions, content: note }).state.doc.content.size;
    for (let at = 0; at <= size; at++) expect(marks(Placeholder, note, at), `at ${at}`).toEqual(marks(TiptapPlaceholder, note, at));
  });

  it("marks an empty note's line, and nothing while read-only", () => {
    expect(marks(Placeholder, doc(p()), 1)).toEqual(['0-2 {"class":"is-empty is-editor-empty","data-placeholder":"Write"}']);
    expect(marks(Placeholder, doc(p()), 1, false)).toEqual([]);
  });
});
