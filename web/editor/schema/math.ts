import { InputRule, Node, type Editor } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import type { NodeView } from "@tiptap/pm/view";
import { renderMath } from "../katexLoader";
import { editorHost } from "../host";
import { t } from "../strings";

const latexAttr = {
  latex: { default: "", parseHTML: (el: HTMLElement) => el.getAttribute("data-latex") ?? "", rendered: false },
};

const kInlineMathInput = /(?<![\\$\w])\$([^\s$][^$\n]*?[^\s$\\]|[^\s$\\])\$$/;

/** A formula drawn by KaTeX that turns into a text field on double-click. */
function mathView(editor: Editor, initial: PmNode, getPos: () => number | undefined, block: boolean): NodeView {
  let node = initial;
  const dom = document.createElement(block ? "div" : "span");
  dom.className = block ? "qm-math-block" : "qm-math-inline";
  dom.title = t("mathEditHint");
  let editing = false;
  const draw = () => void renderMath(dom, String(node.attrs.latex), block);

  const openEditor = () => {
    if (editing || !editor.isEditable) return;
    editing = true;
    const latex = String(node.attrs.latex);
    const field = block ? document.createElement("textarea") : document.createElement("input");
    if (field instanceof HTMLTextAreaElement) field.rows = Math.max(2, latex.split("\n").length);
    field.className = "qm-math-editor";
    field.spellcheck = false;
    field.value = latex;
    dom.replaceChildren(field);
    field.focus();
    field.select();
    let done = false;
    // Writes a formula into the node, unless the node is gone or someone else changed it since.
    const apply = (value: string, expected: string) => {
      let pos: number | undefined;
      try {
        pos = getPos();
      } catch {
        pos = undefined; // the view was taken down with its note
      }
      const at = pos === undefined ? null : editor.state.doc.nodeAt(pos);
      if (pos === undefined || at?.type !== node.type || String(at.attrs.latex) !== expected) return false;
      const tr = editor.state.tr;
      if (!block && value === "") tr.delete(pos, pos + node.nodeSize);
      else tr.setNodeMarkup(pos, undefined, { ...node.attrs, latex: value });
      editor.view.dispatch(tr);
      return true;
    };
    const finish = (commit: boolean) => {
      if (done) return;
      done = true;
      editing = false;
      const value = field.value.trim();
      if (!commit || !apply(value, String(node.attrs.latex))) draw();
      // Cancelling puts the caret back in the note as committing does.
      if (!editor.isDestroyed) editor.commands.focus();
      // A cancelled change is offered back rather than dropped without a word.
      if (!commit && value !== latex.trim()) {
        editorHost().toast("info", t("mathEditCancelled"), undefined, undefined, {
          label: t("mathEditRestore"),
          run: () => {
            if (!editor.isDestroyed && apply(value, latex)) editor.commands.focus();
          },
        });
      }
    };
    field.addEventListener("keydown", (e) => {
      const ev = e as KeyboardEvent;
      ev.stopPropagation();
      if (ev.key === "Escape") {
        ev.preventDefault();
        finish(false);
      } else if (ev.key === "Enter" && (!block || ev.ctrlKey || ev.metaKey)) {
        ev.preventDefault();
        finish(true);
      }
    });
    field.addEventListener("blur", () => finish(true));
  };

  dom.addEventListener("dblclick", (e) => {
    e.preventDefault();
    openEditor();
  });
  draw();
  if (block && !String(node.attrs.latex) && editor.isEditable && editor.isFocused) queueMicrotask(openEditor);
  return {
    dom,
    update(next) {
      if (next.type !== node.type) return false;
      node = next;
      if (!editing) draw();
      return true;
    },
    stopEvent: (e) => editing || e.type === "dblclick",
    ignoreMutation: () => true,
  };
}

export const MathInline = Node.create({
  name: "mathInline",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,
  addAttributes: () => latexAttr,
  parseHTML: () => [{ tag: 'span[data-type="math-inline"]' }],
  renderHTML({ node }) {
    const latex = String(node.attrs.latex);
    return ["span", { "data-type": "math-inline", "data-latex": latex, class: "qm-math-inline" }, `$${latex}$`];
  },
  addInputRules() {
    return [
      new InputRule({
        find: kInlineMathInput,
        handler: ({ state, range, match }) => {
          state.tr.replaceWith(range.from, range.to, this.type.create({ latex: match[1] }));
        },
      }),
    ];
  },
  addNodeView() {
    return ({ editor, node, getPos }) => mathView(editor, node, getPos as () => number | undefined, false);
  },
});

export const MathBlock = Node.create({
  name: "mathBlock",
  group: "block",
  atom: true,
  selectable: true,
  addAttributes: () => latexAttr,
  parseHTML: () => [{ tag: 'div[data-type="math-block"]' }],
  renderHTML({ node }) {
    const latex = String(node.attrs.latex);
    return ["div", { "data-type": "math-block", "data-latex": latex, class: "qm-math-block" }, `$$\n${latex}\n$$`];
  },
  addNodeView() {
    return ({ editor, node, getPos }) => mathView(editor, node, getPos as () => number | undefined, true);
  },
});
