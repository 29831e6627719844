import { describe, expect, it } from "vitest";
import { documentToMarkdown } from "./documentToMarkdown";
import { markdownToDocument } from "./markdownToDocument";
import { tooCostlyToRead } from "./overNested";
import { schemaExtensions } from "./schema/extensions";

// Notes that the Markdown reader would take minutes for, or recurse past the stack on.
// The text as its raw block holds it; a search for /\n+$/ takes seconds on a run of empty lines.
function withoutLastLineEnds(text: string): string {
  let end = text.length;
  while (text[end - 1] === "\n") end--;
  return text.slice(0, end);
}

const costly: [string, string][] = [
  ["200,000 nested quotes", ">".repeat(200_000) + " deep\n"],
  ["quotes nested line by line", Array.from({ length: 100 }, (_, i) => "> ".repeat(i + 1) + "x").join("\n") + "\n"],
  ["200,000 nested brackets", "[".repeat(200_000) + "x" + "]".repeat(200_000) + "\n"],
  ["100,000 nested wiki links", "[[".repeat(100_000) + "x" + "]]".repeat(100_000) + "\n"],
  ["200,000 stars", "*".repeat(200_000) + "\n"],
  ["emphasis openers never closed", "*a ".repeat(2_000) + "\n"],
  ["a 20,000-column table", ["|", "|-", "|1"].map((c) => c.repeat(20_000) + "|").join("\n") + "\n"],
  ["a 1 MiB line", "word ".repeat(210_000) + "\n"],
  ["nested lists on one line", "- ".repeat(1_000) + "x\n"],
  ["900 lists nested by indentation", Array.from({ length: 900 }, (_, i) => `${"  ".repeat(i)}- item ${i}`).join("\n") + "\n"],
  ["ordered lists nested by indentation, blank lines between", Array.from({ length: 300 }, (_, i) => `${"   ".repeat(i)}1. item ${i}`).join("\n\n") + "\n"],
  ["lists nested by indentation in a quote", Array.from({ length: 300 }, (_, i) => `>${"  ".repeat(i)} - item ${i}`).join("\n") + "\n"],
  ["nested lists with lines of text between", Array.from({ length: 300 }, (_, i) => `${"  ".repeat(i)}- item ${i}\ntext`).join("\n") + "\n"],
  // Each a paragraph of short lines, or one block, of nodes by the ten thousand.
  ["a paragraph of 50,000 escapes", ("\\# \\! ".repeat(25) + "\n").repeat(1_000)],
  ["a paragraph of 60,000 links", ("[a](b) ".repeat(20) + "\n").repeat(3_000)],
  ["a paragraph of 90,000 tags", ("<a>".repeat(30) + "\n").repeat(3_000)],
  ["a paragraph of 100,000 footnote references", "text [^1] [^2] [^3] [^4] [^5] [^6] [^7] [^8] [^9] [^10]\n".repeat(10_000) + "\n[^1]: A note.\n"],
  ["a paragraph of 200,000 line breaks", "a  \n".repeat(200_000)],
  ["a table of 100,000 cells", "| a | b |\n|---|---|\n" + "| 1 | 2 |\n".repeat(50_000)],
  ["a list of 100,000 items", "- a\n".repeat(100_000)],
  ["a fence never closed over 200,000 lines", "```\n" + "a\n".repeat(200_000)],
  ["brackets after code that its list item ends", "- ```\n" + "[".repeat(200_000) + "x\n"],
  ["200,000 nested quotes among 100,000 empty lines", "\n".repeat(50_000) + ">".repeat(200_000) + " deep" + "\n".repeat(50_000)],
  // In lines of a hundred, so that no line is too long to read.
  ["100,000 code spans never closed", ("`a ".repeat(100) + "\n").repeat(1_000)],
  ["100,000 link destinations never closed", ("[a](".repeat(100) + "\n").repeat(1_000)],
];

// Long notes that are plain writing, which must still be read as Markdown.
const plain: [string, string][] = [
  ["a long list of bold items", Array.from({ length: 2_000 }, (_, i) => `- **item ${i}** and _note_`).join("\n") + "\n"],
  ["a code block full of brackets and underscores", "```py\n" + "x[0][1] = __init__(a_b, c_d)\n".repeat(2_000) + "```\n"],
  ["many paragraphs with links", "See [a](b) and [[c]] with *d*.\n\n".repeat(5_000)],
  ["a paragraph of 300 links and 150 code spans", "See [a](b) and `c` then [d](e).\n".repeat(150)],
  ["a long note with lists nested 20 deep", ("# Part\n\n" + Array.from({ length: 20 }, (_, i) => `${"  ".repeat(i)}- item ${i} **bold** [[link]]`).join("\n") + "\n\n").repeat(500)],
  ["code full of underscores in a nested list item", "- setup\n  - steps:\n\n    ```py\n" + "    def __init__(self, *a, **k): pass\n".repeat(500) + "    ```\n"],
  ["code full of stars in a quote", "> ```c\n" + "> *p = **q * *r;\n".repeat(500) + "> ```\n"],
  ["a list of 5,000 items with links", "- [a](b) and <i>c</i>\n".repeat(5_000)],
  ["a paragraph of 2,000 escapes and tags", "\\# <i>x</i> \\!\n".repeat(500)],
  ["a table with a thousand code spans in its cells", "| name | fields |\n|---|---|\n" + "| `Reply` | `version`, `date` texts; `limits` {`max_bytes` numbers} |\n".repeat(200)],
  ["a table of ten columns", "| a | b | c | d | e | f | g | h | i | j |\n|---|---|---|---|---|---|---|---|---|---|\n" + "| 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 0 |\n".repeat(500)],
];

describe("notes too costly to read as Markdown", () => {
  it.each(costly)("%s: shown as their source and written back byte for byte", (_, text) => {
    expect(tooCostlyToRead(text)).toBe(true);
    const parsed = markdownToDocument(text, schemaExtensions);
    expect(parsed.doc.content?.map((n) => n.type)).toEqual(["rawBlock"]);
    expect(parsed.doc.content?.[0].attrs?.source).toBe(withoutLastLineEnds(text));
    expect(documentToMarkdown(parsed.doc, parsed)).toBe(text);
  });

  it.each(plain)("%s: read as Markdown", (_, text) => {
    expect(tooCostlyToRead(text)).toBe(false);
  });
});

describe("a block too large to draw in one go", () => {
  it("shows as its source while the blocks around it read as usual, and is written back byte for byte", () => {
    // Indented code: the look at the text counts no lines of it.
    const code = "    x = 1\n".repeat(30_000);
    const text = `# Title\n\nBefore.\n\n${code}\nAfter *this*.\n`;
    expect(tooCostlyToRead(text)).toBe(false);
    const parsed = markdownToDocument(text, schemaExtensions);
    expect(parsed.doc.content?.map((n) => n.type)).toEqual(["heading", "paragraph", "rawBlock", "paragraph"]);
    expect(parsed.doc.content?.[2].attrs?.source).toBe(code.replace(/\n+$/, ""));
    expect(documentToMarkdown(parsed.doc, parsed)).toBe(text);
  });
});
