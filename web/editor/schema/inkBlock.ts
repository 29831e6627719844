import { Node } from "@tiptap/core";
import { ReactNodeViewRenderer } from "@tiptap/react";
import { InkBlockView } from "../ink/InkBlockView";

// A hand-drawn block: the drawing's JSON travels in `raw` and is written back as a fence.
export const InkBlock = Node.create({
  name: "inkBlock",
  group: "block",
  atom: true,
  selectable: true,
  draggable: true,
  addAttributes() {
    return { raw: { default: "", parseHTML: (el) => el.getAttribute("data-raw") ?? "", rendered: false } };
  },
  parseHTML() {
    return [{ tag: 'div[data-type="ink-block"]' }];
  },
  renderHTML({ node }) {
    return ["div", { "data-type": "ink-block", "data-raw": String(node.attrs.raw), class: "qm-ink-block" }];
  },
  addNodeView() {
    return ReactNodeViewRenderer(InkBlockView, {
      // The drawing controls handle their own pointer and key events.
      stopEvent: ({ event }) => event.target instanceof Element && event.target.closest("[data-ink-ui]") !== null && !event.type.startsWith("drag") && event.type !== "drop",
    });
  },
});
