import type { JSONContent } from "@tiptap/core";
import { describe, expect, it } from "vitest";
import { documentToMarkdown, foldForComparison } from "../documentToMarkdown";
import { detectLineEnding, normalizeLineEndings, restoreEnvelope } from "../envelope";
import { markdownToDocument } from "../markdownToDocument";
import { tooCostlyToRead } from "../overNested";
import { schemaExtensions } from "../schema/extensions";
import { generateNote, seededRandom } from "./generateNotes";

const kNotes = Array.from({ length: 300 }, (_, i) => generateNote(i + 1));
const parse = (text: string) => markdownToDocument(text, schemaExtensions);

/** The text nodes of a block, in document order. */
function textNodes(n: JSONContent, out: JSONContent[] = []): JSONContent[] {
  if (n.type === "text") out.push(n);
  for (const c of n.content ?? []) textNodes(c, out);
  return out;
}

it("no generated note is taken for one too costly to read", () => {
  expect(kNotes.filter((n) => tooCostlyToRead(n.text)).map((n) => n.name)).toEqual([]);
});

describe("a note loaded and saved unedited is written back byte for byte", () => {
  it.each(kNotes.map((n) => [n.name, n] as const))("%s", (_name, note) => {
    const file = (note.bom ? "\uFEFF" : "") + (note.crlf ? note.text.replace(/\n/g, "\r\n") : note.text);
    const p = parse(normalizeLineEndings(file.replace(/^\uFEFF/, "")));
    expect(p.source).not.toBeNull();
    expect(restoreEnvelope(documentToMarkdown(p.doc, p), note.bom, detectLineEnding(file))).toBe(file);
  });
});

describe("a note with one block edited changes only that block", () => {
  it.each(kNotes.map((n) => [n.name, n] as const))("%s", (name, note) => {
    const p = parse(note.text);
    const blocks = p.doc.content ?? [];
    const editable = blocks.map((b, i) => [b, i] as const).filter(([b]) => textNodes(b).length > 0);
    if (!editable.length || !p.source) return;
    const rnd = seededRandom(name.length * 7919 + blocks.length);
    const [, index] = editable[Math.floor(rnd() * editable.length)];
    const edited = structuredClone(p.doc);
    const texts = textNodes(edited.content![index]);
    // A word put in front of the block's first text, or after its last one.
    if (rnd() < 0.5) texts[0].text = `zebra${/^\s/.test(texts[0].text!) ? "" : " "}${texts[0].text}`;
    else texts[texts.length - 1].text += /\s$/.test(texts[texts.length - 1].text!) ? "zebra" : " zebra";

    const out = documentToMarkdown(edited, p);
    const front = p.frontmatterBlock;
    const before = front + p.source.lead + p.source.blocks.slice(0, index).map((b) => b.raw).join("");
    const after = p.source.blocks.slice(index + 1).map((b) => b.raw).join("");
    expect(out.startsWith(before.replace(/\n*$/, ""))).toBe(true);
    expect(out.endsWith(after)).toBe(true);
    const back = parse(out).doc;
    // A list written after a list of the same marker takes the other marker so that the two stay apart.
    const mine = edited.content![index];
    const read = back.content?.[index];
    if (/List$/.test(edited.content![index - 1]?.type ?? "") && read && read.type === mine.type && read.attrs) {
      read.attrs = { ...read.attrs, ...(mine.attrs?.bullet ? { bullet: mine.attrs.bullet } : {}), ...(mine.attrs?.delim ? { delim: mine.attrs.delim } : {}) };
    }
    // Spaces Markdown cannot keep (at the edges of a styled run, doubled) are folded on both sides.
    expect(foldForComparison(back)).toEqual(foldForComparison(edited));
  });
});
