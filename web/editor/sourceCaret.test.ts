import { getSchema } from "@tiptap/core";
import { Node as PmNode } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { markdownToDocument } from "./markdownToDocument";
import { editorExtensions } from "./schema/extensions";
import { docPosAt, sourceOffsetAt } from "./sourceCaret";

const schema = getSchema(editorExtensions);

function parse(text: string) {
  const parsed = markdownToDocument(text, editorExtensions);
  return { doc: PmNode.fromJSON(schema, parsed.doc), parsed };
}

/** The text with "|" at the offset the caret maps to, from a caret after `before` in the shown text of the whole document. */
function toSource(text: string, shownBefore: string): string {
  const { doc, parsed } = parse(text);
  let pos = -1;
  doc.descendants((node, at) => {
    if (pos >= 0 || !node.isText) return;
    const i = (node.text ?? "").indexOf(shownBefore);
    if (i >= 0) pos = at + i + shownBefore.length;
  });
  expect(pos).toBeGreaterThanOrEqual(0);
  const offset = sourceOffsetAt(doc, pos, text, parsed);
  return text.slice(0, offset) + "|" + text.slice(offset);
}

/** The shown text of the block holding the position the source offset (at "|") maps to, with "|" there. */
function toRich(marked: string, mark = "|"): string {
  const offset = marked.indexOf(mark);
  const text = marked.slice(0, offset) + marked.slice(offset + mark.length);
  const { doc, parsed } = parse(text);
  const pos = docPosAt(doc, offset, text, parsed);
  const $pos = doc.resolve(pos);
  const block = $pos.parent;
  const inner = pos - $pos.start();
  const shown = block.textBetween(0, block.content.size, "\n", "");
  const before = block.textBetween(0, inner, "\n", "").length;
  return shown.slice(0, before) + mark + shown.slice(before);
}

describe("the caret between the rich editor and the Markdown source", () => {
  it.each([
    ["# Title\n\nOriginal words.\n", "Orig", "# Title\n\nOrig|inal words.\n"],
    ["# Title\n\nOriginal words.\n", "Title", "# Title|\n\nOriginal words.\n"],
    ["---\ntags: [a]\n---\n# Title\n\nSome **bold** text.\n", "bo", "---\ntags: [a]\n---\n# Title\n\nSome **bo|ld** text.\n"],
    ["Intro.\n\n- one\n- two items\n", "two", "Intro.\n\n- one\n- two| items\n"],
    ["- [ ] task one\n- [x] done\n", "task", "- [ ] task| one\n- [x] done\n"],
    ["See [[Plan|the plan]] now.\n", " now", "See [[Plan|the plan]] now|.\n"],
    ["A [link](https://example.org/a/very/long/path) here.\n", " he", "A [link](https://example.org/a/very/long/path) he|re.\n"],
    ["```js\nconst x = 1;\n```\n", "const x", "```js\nconst x| = 1;\n```\n"],
  ])("%j after %j", (text, before, expected) => {
    expect(toSource(text, before)).toBe(expected);
  });

  it.each([
    ["# Title\n\nOrig|inal words.\n", "Orig|inal words."],
    ["# Ti|tle\n\nOriginal words.\n", "Ti|tle"],
    ["|# Title\n", "|Title"],
    ["Some **bo|ld** text.\n", "Some bo|ld text."],
    ["Some **bold**| text.\n", "Some bold| text."],
    ["Intro.\n\n- one\n- two| items\n", "two| items"],
    ["```js\nconst x| = 1;\n```\n", "const x| = 1;"],
  ])("%j", (marked, expected) => {
    expect(toRich(marked)).toBe(expected);
  });

  it("goes back where it came from", () => {
    const text = "---\nicon: x\n---\n# Title\n\nA paragraph with **bold**, `code` and [[Link]].\n\n> quoted words\n\n1. first\n2. second\n";
    const { doc, parsed } = parse(text);
    doc.descendants((node, at) => {
      if (!node.isText) return;
      for (let i = 0; i <= (node.text ?? "").length; i++) {
        const pos = at + i;
        expect(docPosAt(doc, sourceOffsetAt(doc, pos, text, parsed), text, parsed)).toBe(pos);
      }
    });
  });
});

describe("the caret between the rich editor and the Markdown source, in tables", () => {
  it("finds a cell's text past the pipes and the rule row", () => {
    expect(toSource("| a | b |\n|---|---|\n| one | two |\n", "tw")).toBe("| a | b |\n|---|---|\n| one | tw|o |\n");
    expect(toRich("| a | b |\n|---|---|\n| one | t^wo |\n", "^")).toBe("t^wo");
  });
});
