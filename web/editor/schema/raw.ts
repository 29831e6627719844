import { Node } from "@tiptap/core";
import { t } from "../strings";

// Markdown the editor cannot represent, held as its exact source text.

/**
 * A source longer than this may be one word of hundreds of kilobytes (a note shown as its source),
 * which the browser lays out in time growing with its square unless it may wrap anywhere.
 */
const kLongSourceChars = 16 * 1024;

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
    const long = source.length > kLongSourceChars ? " qm-raw-block--long" : "";
    return [
      "div",
      { "data-type": "raw-block", "data-source": source, class: `qm-raw-block${long}`, title: t("rawBlockTitle") },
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
