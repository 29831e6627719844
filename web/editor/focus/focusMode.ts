import { Extension } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Selection } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import "./focus.css";

// The two writing aids: paragraph focus keeps the blocks around the caret bright (the style
// sheet dims the rest), typewriter scrolling keeps the caret line at a fixed height while typing.

export interface FocusModeStorage {
  paragraph: boolean;
  typewriter: boolean;
}

export const focusModeKey = new PluginKey("qmFocusMode");

/** Typing this recently still counts as typing for the typewriter scroll. */
export const kTypewriterWindowMs = 400;
/** Where the caret line is kept, as a share of the visible height from the top. */
export const kTypewriterLine = 0.42;
/** Transaction metadata that only redraws the focus decorations. */
export const kFocusRefreshMeta = "qmFocusRefresh";

/**
 * The top-level blocks, first and last index, that paragraph focus keeps bright. A selection
 * that ends between blocks (a whole block selected as a node) ends with the block before.
 */
export function focusBlockRange(doc: PmNode, selection: Pick<Selection, "from" | "to" | "empty">): [number, number] | null {
  const count = doc.childCount;
  if (!count) return null;
  const clamp = (i: number) => Math.max(0, Math.min(count - 1, i));
  const $from = doc.resolve(selection.from);
  const $to = doc.resolve(selection.to);
  const first = clamp($from.index(0));
  let last = clamp($to.index(0));
  if (!selection.empty && $to.depth === 0) last = Math.max(first, clamp($to.index(0) - 1));
  return [first, last];
}

/**
 * How far the container should scroll to bring the caret to the typewriter line; null when it
 * should not (no recent typing, or less than two pixels to go).
 */
export function typewriterScrollDelta(input: {
  now: number;
  lastTyped: number;
  caretTop: number;
  containerTop: number;
  visibleHeight: number;
}): number | null {
  if (!input.lastTyped || input.now - input.lastTyped > kTypewriterWindowMs) return null;
  const delta = input.caretTop - (input.containerTop + kTypewriterLine * input.visibleHeight);
  return Math.abs(delta) < 2 ? null : delta;
}

function focusDecorations(doc: PmNode, selection: Selection): DecorationSet {
  const range = focusBlockRange(doc, selection);
  if (!range) return DecorationSet.empty;
  const decorations: Decoration[] = [];
  doc.forEach((node, offset, index) => {
    if (index >= range[0] && index <= range[1]) decorations.push(Decoration.node(offset, offset + node.nodeSize, { class: "qm-focus-current" }));
  });
  return DecorationSet.create(doc, decorations);
}

export const FocusMode = Extension.create<Record<string, never>, FocusModeStorage>({
  name: "focusMode",

  addStorage() {
    return { paragraph: false, typewriter: false };
  },

  addProseMirrorPlugins() {
    const storage = this.storage;
    let lastTyped = 0;
    const typed = () => {
      lastTyped = Date.now();
      return false;
    };
    return [
      new Plugin({
        key: focusModeKey,
        props: {
          decorations: (state) => (storage.paragraph ? focusDecorations(state.doc, state.selection) : DecorationSet.empty),
          handleDOMEvents: {
            keydown: typed,
            beforeinput: typed,
            mousedown: () => {
              lastTyped = 0;
              return false;
            },
          },
          handleTextInput: typed,
        },
        view: () => ({
          update(view: EditorView, prev) {
            if (!storage.typewriter) return;
            const { state } = view;
            if (state.doc.eq(prev.doc) && state.selection.eq(prev.selection)) return;
            if (!state.selection.empty || !view.hasFocus()) return;
            const container = (view.dom as HTMLElement).closest<HTMLElement>(".qm-editor-scroll");
            if (!container) return;
            const delta = typewriterScrollDelta({
              now: Date.now(),
              lastTyped,
              caretTop: view.coordsAtPos(state.selection.head).top,
              containerTop: container.getBoundingClientRect().top,
              visibleHeight: container.clientHeight,
            });
            if (delta !== null) container.scrollTop += delta;
          },
        }),
      }),
    ];
  },
});
