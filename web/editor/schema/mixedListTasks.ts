import { Extension } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { t } from "../strings";

// A task in a list that also holds plain items stays a plain item whose text begins with its
// check box ("[ ] travel"), so the note's Markdown is kept as it stands. It is drawn as a check box
// all the same, and ticking it changes only the one character between the brackets.

const kMarker = /^\[([ xX])\] /;
const key = new PluginKey<DecorationSet>("qmMixedListTasks");

export interface MixedListTask {
  /** Where the list item starts, and its size. */
  item: number;
  size: number;
  /** Where the item's text (its check box first) starts. */
  pos: number;
  checked: boolean;
  label: string;
}

/** The items of plain lists whose text begins with a check box, between `from` and `to`. */
export function mixedListTasks(doc: PmNode, from = 0, to = doc.content.size): MixedListTask[] {
  const found: MixedListTask[] = [];
  doc.nodesBetween(from, to, (node, pos, parent) => {
    // Text holds no lists: skipping it keeps the walk to the document's block structure.
    if (node.isTextblock || node.isAtom) return false;
    if (node.type.name !== "listItem") return true;
    if (parent?.type.name !== "bulletList" && parent?.type.name !== "orderedList") return true;
    const first = node.firstChild;
    if (first?.type.name === "paragraph") {
      const match = kMarker.exec(first.textBetween(0, Math.min(first.content.size, 4), "\ufffc"));
      if (match) found.push({ item: pos, size: node.nodeSize, pos: pos + 2, checked: match[1] !== " ", label: first.textContent.slice(4).trim() });
    }
    return true;
  });
  return found;
}

function checkbox(view: EditorView, pos: number, checked: boolean, label: string): HTMLElement {
  const box = document.createElement("input");
  box.type = "checkbox";
  box.checked = checked;
  box.className = "qm-mixed-task-box";
  box.setAttribute("aria-label", label || t("taskCheckbox"));
  box.contentEditable = "false";
  box.addEventListener("mousedown", (e) => e.preventDefault());
  box.addEventListener("click", (e) => {
    e.preventDefault();
    if (!view.editable) return;
    view.dispatch(view.state.tr.insertText(checked ? " " : "x", pos + 1, pos + 2));
  });
  return box;
}

function decorationsOf(doc: PmNode, from = 0, to = doc.content.size): Decoration[] {
  const decorations: Decoration[] = [];
  for (const { item, size, pos, checked, label } of mixedListTasks(doc, from, to)) {
    decorations.push(
      Decoration.node(item, item + size, {
        class: checked ? "qm-mixed-task qm-mixed-task-done" : "qm-mixed-task",
      }),
      Decoration.widget(pos, (view) => checkbox(view, pos, checked, label), {
        side: -1,
        key: `task-${checked}-${label}`,
        ignoreSelection: true,
        stopEvent: () => true,
      }),
      Decoration.inline(pos, pos + 4, { class: "qm-mixed-task-marker" }),
    );
  }
  return decorations;
}

/**
 * The set after a change: only the top-level blocks the change touched are looked at again, so
 * that a keystroke costs the block it lands in, not the whole note.
 */
function redecorate(tr: Transaction, old: DecorationSet): DecorationSet {
  let set = old.map(tr.mapping, tr.doc);
  const doc = tr.doc;
  tr.mapping.maps.forEach((map, i) => {
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      const rest = tr.mapping.slice(i + 1);
      const from = Math.max(0, Math.min(doc.content.size, rest.map(newStart, -1)));
      const to = Math.max(from, Math.min(doc.content.size, rest.map(newEnd, 1)));
      const $from = doc.resolve(from);
      const $to = doc.resolve(to);
      const start = $from.depth > 0 ? $from.before(1) : from;
      const end = $to.depth > 0 ? $to.after(1) : to;
      const stale = set.find(start, end).filter((d) => d.from >= start && d.to <= end);
      set = set.remove(stale).add(doc, decorationsOf(doc, start, end));
    });
  });
  return set;
}

export const MixedListTasks = Extension.create({
  name: "mixedListTasks",
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key,
        state: {
          init: (_, state) => DecorationSet.create(state.doc, decorationsOf(state.doc)),
          apply: (tr, old) => (tr.docChanged ? redecorate(tr, old) : old),
        },
        props: { decorations: (state) => key.getState(state) },
      }),
    ];
  },
});
