import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

export const flashHighlightKey = new PluginKey<DecorationSet>("qmFlashHighlight");

export type FlashMeta = { from: number; to: number } | { clear: true };

/** Marks a range for a moment, e.g. the hit a search jump landed on. */
export const FlashHighlight = Extension.create({
  name: "flashHighlight",
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key: flashHighlightKey,
        state: {
          init: () => DecorationSet.empty,
          apply(tr, set) {
            const meta = tr.getMeta(flashHighlightKey) as FlashMeta | undefined;
            if (meta && "clear" in meta) return DecorationSet.empty;
            if (meta) return DecorationSet.create(tr.doc, [Decoration.inline(meta.from, meta.to, { class: "qm-flash" })]);
            return set.map(tr.mapping, tr.doc);
          },
        },
        props: {
          decorations(state) {
            return flashHighlightKey.getState(state);
          },
        },
      }),
    ];
  },
});
