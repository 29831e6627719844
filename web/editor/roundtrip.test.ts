import type { JSONContent } from "@tiptap/core";
import { describe, expect, it } from "vitest";
import { documentToMarkdown } from "./documentToMarkdown";
import { detectLineEnding, normalizeLineEndings, restoreEnvelope } from "./envelope";
import { markdownToDocument } from "./markdownToDocument";
import { schemaExtensions } from "./schema/extensions";

const parse = (text: string) => markdownToDocument(text, schemaExtensions);
const unchanged = (text: string) => {
  const p = parse(text);
  return documentToMarkdown(p.doc, p);
};
/** Writes a document by the fixed rules alone, as if every block were new. */
const fresh = (doc: JSONContent) => documentToMarkdown(doc, { source: null, frontmatterBlock: "" });

const constructs: [string, string][] = [
  ["front matter", "---\ntitle: Plan  \ntags: [a, b]\n---\n\n\nBody\n"],
  ["wiki links", "See [[Plans#Q3|Mine]], [[Plans#Q3]] and [[ Solo ]].\n"],
  ["highlight", "A ==**bold**== and ==plain== word.\n"],
  ["inline math", "Euler: $e^{i\\pi}+1=0$ done.\n"],
  ["block math", "$$\n\\int_0^1 x\\,dx\n$$\n"],
  ["callout with fold and title", "> [!warning]- Mind & the gap\n> First line\n>\n> Second\n"],
  ["plain callout", "> [!NOTE]\n> Body\n"],
  ["block quote", "> quoted *text*\n> more\n"],
  ["raw HTML block", "<details>\n<summary>S</summary>\n\nInner\n</details>\n"],
  ["reference definition", "[site]: https://example.org  \"T\"\n\nUse [site].\n"],
  ["table", "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 \\| x | `3` |\n"],
  ["nested task lists", "- [ ] one\n  - [x] two\n    - [ ] three\n- [x] four\n"],
  ["ordered task list", "3) [ ] a\n4) [x] b\n"],
  ["mixed list", "+ [ ] task\n+ plain\n"],
  ["ordered list", "1. a\n2. b\n   * nested\n"],
  ["code block", "```ts title\nconst a = `x`;\n```\n"],
  ["tilde code", "~~~\n```\n~~~\n"],
  ["ink block", "```korvane-ink\n{\"v\":1,\"w\":800,\"h\":360,\"s\":[]}\n```\n"],
  ["image with spaces", "![a pic](attachments/my pic.png)\n"],
  ["image lines", "![a](1.png)\n![b](2.png)\n![c](<3 x.png> \"t\")\n"],
  ["html fragment inline", "Text <kbd>Ctrl</kbd> and <b>bold</b>.\n"],
  ["embed and footnote", "See ![[Pic.png]] and note[^1].\n\n[^1]: The note.\n"],
  ["headings", "Setext\n======\n\n## ATX ##\n"],
  ["rule and breaks", "line one\\\nline two  \nthree\n\n***\n"],
  ["links", "<https://a.example> [x](https://b.example \"T\") [rel](Note.md#Some-Head) <me@x.org>\n"],
  ["strike and code", "~~gone~~ and `a``b` and ``` `` ```\n"],
];

describe("unchanged notes are written back byte for byte", () => {
  it.each(constructs)("%s", (_name, text) => {
    expect(unchanged(text)).toBe(text);
  });

  it("keeps odd spacing, trailing blanks and a missing final line break", () => {
    const text = "\n\n# T  \n\n\n\npara  \nnext\n\n\n-  item\n\n\t\ntail";
    expect(unchanged(text)).toBe(text);
  });

  it("keeps CRLF and the byte-order mark through the envelope", () => {
    const file = "\uFEFF---\r\na: 1\r\n---\r\n# T\r\n\r\n- x\r\n";
    const p = parse(normalizeLineEndings(file.slice(1)));
    expect(restoreEnvelope(documentToMarkdown(p.doc, p), true, detectLineEnding(file))).toBe(file);
  });
});

describe("the fixed rules read back to the same document", () => {
  it.each(constructs)("%s", (_name, text) => {
    const doc = parse(text).doc;
    expect(parse(fresh(doc)).doc).toEqual(doc);
  });
});

function editFirstText(doc: JSONContent, from: string, to: string): JSONContent {
  const copy = structuredClone(doc);
  const walk = (n: JSONContent): boolean => {
    if (n.type === "text" && n.text?.includes(from)) {
      n.text = n.text.replace(from, to);
      return true;
    }
    return (n.content ?? []).some(walk);
  };
  walk(copy);
  return copy;
}

describe("edits", () => {
  const note = "---\nk: v\n---\n# Title\n\nFirst   para,\nsoft break.\n\n\n\nSecond para.\n\n* star  list\n";

  it("rewrite only the edited block, which ends in one empty line", () => {
    const p = parse(note);
    const out = documentToMarkdown(editFirstText(p.doc, "Second", "Other"), p);
    expect(out).toBe(note.replace("Second para.\n", "Other para.\n"));
    const out2 = documentToMarkdown(editFirstText(p.doc, "First", "New"), p);
    expect(out2).toBe("---\nk: v\n---\n# Title\n\nNew para, soft break.\n\nSecond para.\n\n* star  list\n");
  });

  it("keep a moved block's source and separate blocks that are no longer neighbours", () => {
    const p = parse("A\n\nB\nC\n\nD\n");
    const [a, b, d] = p.doc.content!;
    expect(documentToMarkdown({ type: "doc", content: [b, a, d] }, p)).toBe("B\nC\n\nA\n\nD\n");
  });

  it("keep an unchanged twin on its own source when the other twin is edited or moved", () => {
    const p = parse("Same\n===\n\nSame\n=\n\n  Same\n  ===\n\nEnd\n");
    const [first, second, third, end] = p.doc.content!;
    const edited = editFirstText({ type: "doc", content: [first] }, "Same", "Changed").content![0];
    expect(documentToMarkdown({ type: "doc", content: [edited, second, third, end] }, p)).toBe(
      "# Changed\n\nSame\n=\n\n  Same\n  ===\n\nEnd\n",
    );
    expect(documentToMarkdown({ type: "doc", content: [first, edited, third, end] }, p)).toBe(
      "Same\n===\n\n# Changed\n\n  Same\n  ===\n\nEnd\n",
    );
    expect(documentToMarkdown({ type: "doc", content: [end, first, second, third] }, p)).toBe(
      "End\n\nSame\n===\n\nSame\n=\n\n  Same\n  ===\n\n",
    );
  });

  it("never write empty paragraphs", () => {
    const p = parse("A\n\nB\n");
    const [a, b] = p.doc.content!;
    expect(documentToMarkdown({ type: "doc", content: [{ type: "paragraph" }, a, { type: "paragraph" }, b] }, p)).toBe("A\n\nB\n");
  });

  it("keep a link of another scheme as its source when its paragraph changes", () => {
    const p = parse("Go [there](javascript:alert(1)) and [ok](https://x.org) now\n");
    const out = documentToMarkdown(editFirstText(p.doc, "now", "later"), p);
    expect(out).toBe("Go [there](javascript:alert(1)) and [ok](https://x.org) later\n");
  });

  it("keep a raw anchor tag of another scheme with its closing tag", () => {
    const p = parse('A <a href="java\tscript:x">t</a> b\n');
    expect(documentToMarkdown(editFirstText(p.doc, " b", " c"), p)).toBe('A <a href="java\tscript:x">t</a> c\n');
  });
});

describe("escaping of new text", () => {
  const para = (text: string): JSONContent => ({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }] });
  const withBreak = (a: string, b: string): JSONContent => ({
    type: "doc",
    content: [{ type: "paragraph", content: [{ type: "text", text: a }, { type: "hardBreak" }, { type: "text", text: b }] }],
  });

  const escapes: [string, string][] = [
    ["# not a heading", "\\# not a heading\n"],
    ["- not a list", "\\- not a list\n"],
    ["1. not a list", "1\\. not a list\n"],
    ["> not a quote", "\\> not a quote\n"],
    ["```", "\\`\\`\\`\n"],
    ["---", "\\---\n"],
    ["a * b", "a * b\n"],
    ["2*3", "2\\*3\n"],
    ["snake_case", "snake_case\n"],
    ["_lead", "\\_lead\n"],
    ["a\\b", "a\\b\n"],
    ["a\\*", "a\\\\\\*\n"],
    ["costs $5 or $6", "costs $5 or $6\n"],
    ["$x$ math", "\\$x\\$ math\n"],
    ["[x](y)", "\\[x\\](y)\n"],
    ["==x==", "\\=\\=x\\=\\=\n"],
    ["<div>", "\\<div>\n"],
    ["&amp;", "\\&amp;\n"],
    ["x [^1]", "x \\[^1]\n"],
  ];
  it.each(escapes)("%j", (text, md) => {
    const out = fresh(para(text));
    expect(out).toBe(md);
    expect(parse(out).doc).toEqual(para(text));
  });

  it.each(["-", "--", "=", "==", "+", "==="])("keeps a line %j after a hard break in its paragraph", (line) => {
    const doc = withBreak("Title", line);
    const out = fresh(doc);
    expect(parse(out).doc).toEqual(doc);
  });

  // Only the first 200 punctuated blocks are read back to check them: the rest rely on the plain
  // escaping alone, so a long note must come back the same from it.
  it("reads back a note past the blocks the writer checks, from the plain escaping alone", () => {
    const filler = Array.from({ length: 201 }, (_, i): JSONContent => ({ type: "paragraph", content: [{ type: "text", text: `Line ${i}.` }] }));
    const table = parse("| a\\|b | c \\\\\\| d |\n| --- | --- |\n| x \\| y | \\| |\n").doc.content![0];
    expect(table.type).toBe("table");
    const late: JSONContent[] = [
      ...escapes.map(([text]) => para(text).content![0]),
      withBreak("Title", "# not a heading").content![0],
      withBreak("a", "> not a quote").content![0],
      table,
    ];
    const doc: JSONContent = { type: "doc", content: [...filler, ...late] };
    expect(parse(fresh(doc)).doc.content!.slice(filler.length)).toEqual(late);
  });

  it("writes a heading with a hard break on one line, keeping the break", () => {
    const doc: JSONContent = {
      type: "doc",
      content: [{ type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "a" }, { type: "hardBreak" }, { type: "text", text: "b" }] }],
    };
    expect(fresh(doc)).toBe("## a<br>b\n");
    expect(parse(fresh(doc)).doc).toEqual(doc);
  });
});

describe("an edit keeps what the editor cannot show and changes no meaning", () => {
  // Each note is edited by replacing "EDIT" in its first text; everything else must stay.
  it.each([
    ["a link with empty text", "[](./target.md)\n\nEDIT para\n"],
    ["a lone raw anchor", '<a href="x">\n\nEDIT para\n'],
    ["a tag pair around nothing", "<b></b>\n\nEDIT para\n"],
    ["raw anchors without a link", "a <a> EDIT </a> c\n"],
    ["an unclosed anchor", 'a <a href="x"> EDIT\n\nnext\n'],
    ["an unclosed bold tag", "a <b>EDIT\n\nnext\n"],
    ["a row with more cells than the header", "| a | b |\n|---|---|\n| 1 | 2 | 3 |\n\nEDIT\n"],
    ["a pipe inside a code span of a cell", "| a | b |\n|---|---|\n| `x|y` | z |\n\nEDIT\n"],
    ["code spans of spaces", "EDIT ` ` and `  ` and `x ` y\n"],
    ["entities", "EDIT &nbsp; &copy; &#35; &amp; &#x27;\n"],
    ["an entity in code", "EDIT `&amp;`\n"],
    ["an autolink with a backslash", "<https://example.com?find=\\*> EDIT\n"],
    ["a fence info string", "```{python} title=\"x.py\"\nEDIT\n```\n"],
    ["a fence info string with a backtick", "~~~js `x`\nEDIT\n~~~\n"],
  ])("%s", (_name, note) => {
    const p = parse(note);
    const out = documentToMarkdown(editFirstText(p.doc, "EDIT", "Done"), p);
    expect(out).toBe(note.replace("EDIT", "Done"));
  });

  it.each([
    ["A \\[[not wiki]] EDIT\n", "A \\[[not wiki]] Done\n"],
    ["\\![[x]] EDIT\n", "\\![[x]] Done\n"],
    ["\\[foo] EDIT\n\n[foo]: /url\n", "\\[foo\\] Done\n\n[foo]: /url\n"],
    ["\\![foo] EDIT\n", "!\\[foo] Done\n"],
    ["[a\\]b](x) EDIT\n", "[a\\]b](x) Done\n"],
    ["``` a``b ``` EDIT\n", "```a``b``` Done\n"],
    ["[t](<a b\\>c> \"q\\\\\") EDIT\n", "[t](<a b\\>c> \"q\\\\\") Done\n"],
    ["<b>\"q\"</b>x EDIT\n", "<strong>\\\"q\\\"</strong>x Done\n"],
  ])("%j is written so that it reads back the same", (note, written) => {
    const p = parse(note);
    const edited = editFirstText(p.doc, "EDIT", "Done");
    const out = documentToMarkdown(edited, p);
    expect(out).toBe(written);
    expect(parse(out).doc.content![0]).toEqual(edited.content![0]);
  });

  it("writes a hard break that ends a paragraph as a line break element", () => {
    const doc: JSONContent = {
      type: "doc",
      content: [{ type: "paragraph", content: [{ type: "text", text: "a" }, { type: "hardBreak" }, { type: "hardBreak" }] }],
    };
    const out = fresh(doc);
    expect(out).toBe("a<br><br>\n");
    expect(parse(out).doc).toEqual(doc);
  });

  it("shows an entity as its character and keeps its source", () => {
    const [para] = parse("x&nbsp;&copy;&bogus;\n").doc.content!;
    expect(para.content).toEqual([
      { type: "text", text: "x" },
      { type: "entity", attrs: { source: "&nbsp;" } },
      { type: "entity", attrs: { source: "&copy;" } },
      { type: "text", text: "&bogus;" },
    ]);
  });

  it("writes a changed language before the rest of the info string", () => {
    const [code] = parse("```js {1,3}\nx\n```\n").doc.content!;
    expect(code.attrs).toEqual({ language: "js", info: "js {1,3}" });
    expect(fresh({ type: "doc", content: [{ ...code, attrs: { language: "python", info: "js {1,3}" } }] })).toBe("```python {1,3}\nx\n```\n");
  });
});

describe("adjacent lists written anew stay apart", () => {
  const list = (type: string, attrs: Record<string, unknown>, text: string, task = false): JSONContent => ({
    type,
    attrs,
    content: [
      task
        ? { type: "taskItem", attrs: { checked: false }, content: [{ type: "paragraph", content: [{ type: "text", text }] }] }
        : { type: "listItem", content: [{ type: "paragraph", content: [{ type: "text", text }] }] },
    ],
  });
  const bullets = (t: string) => list("bulletList", { bullet: "-" }, t);
  const numbers = (t: string) => list("orderedList", { start: 1 }, t);

  it.each([
    ["three bullet lists", [bullets("a"), bullets("b"), bullets("c")], "- a\n\n* b\n\n- c\n"],
    ["three numbered lists", [numbers("a"), numbers("b"), numbers("c")], "1. a\n\n1) b\n\n1. c\n"],
    [
      "a numbered task list after a numbered list",
      [numbers("a"), list("taskList", { bullet: "-", ordered: true, start: 1, delim: "." }, "b", true)],
      "1. a\n\n1) [ ] b\n",
    ],
  ])("%s", (_name, content, md) => {
    const doc = parse(fresh({ type: "doc", content })).doc;
    expect(fresh({ type: "doc", content })).toBe(md);
    expect(doc.content).toHaveLength(content.length);
  });

  it("inside one list item", () => {
    const item = { type: "listItem", content: [{ type: "paragraph", content: [{ type: "text", text: "x" }] }, numbers("a"), numbers("b")] };
    const doc: JSONContent = { type: "doc", content: [{ type: "bulletList", attrs: { bullet: "-" }, content: [item] }] };
    expect(fresh(doc)).toBe("- x\n  1. a\n  1) b\n");
    expect(parse(fresh(doc)).doc.content![0].content![0].content).toHaveLength(3);
  });
});
