import { Extension, isNodeEmpty } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

// The empty block at the caret carries the placeholder text, as Tiptap's placeholder marks it
// (only the current block, top-level blocks only, only while editable). Tiptap's walks every block
// of the note for each redraw; only the one or two blocks touching the caret can be marked, so
// only they are looked at, which keeps a keystroke in a long note from costing the whole note.

export const Placeholder = Extension.create<{ placeholder: string }>({
  name: "placeholder",
  addOptions() {
    return { placeholder: "" };
  },
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("placeholder"),
        props: {
          decorations: ({ doc, selection }) => {
            if (!this.editor.isEditable) return null;
            const { anchor } = selection;
            const decorations: Decoration[] = [];
            // The blocks whose range holds the caret: the one it is in, or the two it lies between.
            const $anchor = doc.resolve(anchor);
            const index = $anchor.index(0);
            // The start of that block, read off the resolved position rather than summed over
            // every block before it.
            const offset = $anchor.depth > 0 ? $anchor.before(1) : anchor;
            const first = offset === anchor && index > 0 ? index - 1 : index;
            let pos = offset === anchor && index > 0 ? offset - doc.child(index - 1).nodeSize : offset;
            for (let i = first; i <= index && i < doc.childCount; i++) {
              const node = doc.child(i);
              if (anchor >= pos && anchor <= pos + node.nodeSize && !node.isLeaf && isNodeEmpty(node)) {
                decorations.push(
                  Decoration.node(pos, pos + node.nodeSize, {
                    class: isNodeEmpty(doc) ? "is-empty is-editor-empty" : "is-empty",
                    "data-placeholder": this.options.placeholder,
                  }),
                );
              }
              pos += node.nodeSize;
            }
            return DecorationSet.create(doc, decorations);
          },
        },
      }),
    ];
  },
});
