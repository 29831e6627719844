import { Node } from "@tiptap/core";
import type { DOMOutputSpec } from "@tiptap/pm/model";
import { t } from "../strings";

// Markdown the editor cannot represent, held as its exact source text.

/**
 * A source longer than this may be one word of hundreds of kilobytes (a note shown as its source),
 * which the browser lays out in time growing with its square unless it may wrap anywhere.
 */
const kLongSourceChars = 16 * 1024;
/** About how many characters each drawn part of a long source holds. */
const kSourcePartChars = 8 * 1024;

/**
 * A long source cut into parts, at line ends where there are some, that the browser lays out only
 * near the view: laying out a source of hundreds of kilobytes at once holds the page for long.
 */
function sourceParts(source: string): DOMOutputSpec[] {
  const parts: DOMOutputSpec[] = [];
  for (let at = 0; at < source.length; ) {
    let end = Math.min(source.length, at + kSourcePartChars);
    if (end < source.length) {
      // Looked for back to the middle of the part only: a search back to the start of a source
      // of one long line, part after part, would read it once per part.
      let line = end;
      while (line >= at + kSourcePartChars / 2 && source.charCodeAt(line) !== 10) line--;
      if (line >= at + kSourcePartChars / 2) end = line + 1;
      else if (/[\uDC00-\uDFFF]/.test(source[end])) end--;
    }
    const part = source.slice(at, end);
    // What the part would hold unwrapped, for its place until it is laid out.
    let lines = 1;
    for (let i = part.indexOf("\n"); i >= 0 && i < part.length - 1; i = part.indexOf("\n", i + 1)) lines++;
    const style = `content-visibility: auto; contain-intrinsic-block-size: auto calc(${lines + Math.floor(part.length / 100)} * var(--qm-line, 1.5em))`;
    parts.push(["div", { class: "qm-raw-block__part", style }, part]);
    at = end;
  }
  return parts;
}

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
    const long = source.length > kLongSourceChars;
    return [
      "div",
      { "data-type": "raw-block", "data-source": source, class: `qm-raw-block${long ? " qm-raw-block--long" : ""}`, title: t("rawBlockTitle") },
      ...(long ? sourceParts(source) : [source]),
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
