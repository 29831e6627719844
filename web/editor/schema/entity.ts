import { Node } from "@tiptap/core";

// A character reference such as "&nbsp;" or "&#35;": the editor shows the character and the
// note keeps the reference as it was written, so an edit elsewhere never rewrites it.

const kEntity = /&(?:#[xX][0-9A-Fa-f]{1,6}|#[0-9]{1,7}|[A-Za-z][A-Za-z0-9]{1,31});/g;

let decoder: HTMLTextAreaElement | null = null;

/** The character a reference stands for; the reference itself when it names none. */
export function decodeEntity(source: string): string {
  decoder ??= document.createElement("textarea");
  decoder.innerHTML = source;
  return decoder.value;
}

/** Splits text into plain runs and the character references that really name a character. */
export function splitEntities(text: string): { text: string; entity: boolean }[] {
  const parts: { text: string; entity: boolean }[] = [];
  let at = 0;
  for (const m of text.matchAll(kEntity)) {
    if (decodeEntity(m[0]) === m[0]) continue;
    if (m.index > at) parts.push({ text: text.slice(at, m.index), entity: false });
    parts.push({ text: m[0], entity: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) parts.push({ text: text.slice(at), entity: false });
  return parts;
}

export const Entity = Node.create({
  name: "entity",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,
  addAttributes() {
    return { source: { default: "", parseHTML: (el) => el.getAttribute("data-source") ?? "", rendered: false } };
  },
  parseHTML() {
    return [{ tag: 'span[data-type="entity"]' }];
  },
  renderHTML({ node }) {
    const source = String(node.attrs.source);
    return ["span", { "data-type": "entity", "data-source": source, class: "qm-entity" }, decodeEntity(source)];
  },
  renderText({ node }) {
    return decodeEntity(String(node.attrs.source));
  },
});
