import type { Node as PmNode } from "@tiptap/pm/model";

function blockText(node: PmNode): string {
  let text = "";
  node.forEach((child) => {
    text += child.isText ? (child.text ?? "") : "\uFFFC";
  });
  return text;
}

function cleanSnippet(snippet: string): string {
  return snippet
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[\[([^\]|#]*)(?:#[^\]|]*)?(?:\|([^\]]*))?\]\]/g, (_m, target: string, alias?: string) => alias ?? target)
    .replace(/[*_~`=]/g, "")
    .replace(/^\s*(?:[-*+]\s+\[[ xX]\]\s+|[-*+]\s+|\d+[.)]\s+|>\s*|#{1,6}\s+)/, "")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
}

/** The range of a search hit in the document, preferring the block that matches its snippet. */
export function findJumpTarget(doc: PmNode, needle: string, snippet: string): { from: number; to: number } | null {
  const n = needle.trim().toLowerCase();
  if (!n) return null;
  const clean = cleanSnippet(snippet);
  let best: { from: number; to: number; score: number } | null = null;
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    const text = blockText(node);
    const at = text.toLowerCase().indexOf(n);
    if (at < 0) return false;
    const flat = text.toLowerCase().replace(/\s+/g, " ");
    const score = clean && (flat.includes(clean) || clean.includes(flat)) ? 2 : clean ? 1 : 0;
    if (!best || score > best.score) best = { from: pos + 1 + at, to: pos + 1 + at + n.length, score };
    return false;
  });
  const found = best as { from: number; to: number } | null;
  return found ? { from: found.from, to: found.to } : null;
}

function slug(s: string): string {
  return s
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s_-]/gu, "")
    .replace(/[\s_-]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

function headingMatches(text: string, query: string): boolean {
  const a = text.trim();
  const b = query.trim();
  if (a.toLowerCase() === b.toLowerCase() || slug(a) === slug(b)) return true;
  const spaced = (s: string) => s.replace(/[-_]/g, " ").toLowerCase();
  return spaced(a) === spaced(b) || spaced(a) === b.toLowerCase() || a.toLowerCase() === spaced(b);
}

/** The position just inside the index-th heading that matches the text. */
export function findHeading(doc: PmNode, text: string, index = 0): number | null {
  let seen = 0;
  let found: number | null = null;
  doc.descendants((node, pos) => {
    if (found !== null) return false;
    if (node.type.name !== "heading") return true;
    if (headingMatches(node.textContent, text)) {
      if (seen === index) found = pos + 1;
      seen++;
    }
    return false;
  });
  return found;
}
