import { Node } from "@tiptap/core";
import { t } from "../strings";

// Markdown the editor cannot represent, held as its exact source text.

export const RawBlock = Node.create({
  name: "rawBlock",
  group: "block",
  atom: true,
  selectable: true,
  addAttributes() {
    return { source: { default: "", parseHTML: (el) => el.getAttribute("data-source") ?? "", rendered: false } };
  },
  parseHTML() {
    return [{ tag: 'div[data-type="raw-block"]' }];
  },
  renderHTML({ node }) {
    const source = String(node.attrs.source);
    return [
      "div",
      { "data-type": "raw-block", "data-source": source, class: "qm-raw-block", title: t("rawBlockTitle") },
      source,
    ];
  },
});

export const RawInline = Node.create({
  name: "rawInline",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,
  addAttributes() {
    return { source: { default: "", parseHTML: (el) => el.getAttribute("data-source") ?? "", rendered: false } };
  },
  parseHTML() {
    return [{ tag: 'span[data-type="raw-inline"]' }];
  },
  renderHTML({ node }) {
    const source = String(node.attrs.source);
    return ["span", { "data-type": "raw-inline", "data-source": source, class: "qm-raw-inline" }, source];
  },
  renderText({ node }) {
    return String(node.attrs.source);
  },
});
