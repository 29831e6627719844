import { Node } from "@tiptap/core";

export const Callout = Node.create({
  name: "callout",
  group: "block",
  content: "block+",
  defining: true,
  addAttributes() {
    return {
      type: { default: "note", parseHTML: (el) => el.getAttribute("data-callout") ?? "note", rendered: false },
      title: { default: "", parseHTML: (el) => el.getAttribute("data-callout-title") ?? "", rendered: false },
      fold: { default: "", parseHTML: (el) => el.getAttribute("data-callout-fold") ?? "", rendered: false },
    };
  },
  parseHTML() {
    return [{ tag: 'div[data-type="callout"]' }];
  },
  renderHTML({ node }) {
    const { type, title, fold } = node.attrs as { type: string; title: string; fold: string };
    const attrs: Record<string, string> = {
      "data-type": "callout",
      "data-callout": type,
      class: `qm-callout qm-callout-${type}`,
    };
    if (title) attrs["data-callout-title"] = title;
    if (fold) attrs["data-callout-fold"] = fold;
    return ["div", attrs, 0];
  },
});
