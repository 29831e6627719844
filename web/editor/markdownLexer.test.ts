import { Marked } from "marked";
import { afterEach, describe, expect, it } from "vitest";
import { generateNote, seededRandom } from "./corpus/generateNotes";
import { lexBudget, markdownLexer } from "./markdownLexer";
import { markdownToDocument } from "./markdownToDocument";
import { schemaExtensions } from "./schema/extensions";

// Pieces of inline Markdown that none of the note dialect's own rules reads, so that marked alone
// must read them the same: emphasis beside escapes (of astral characters too), code spans, links,
// reference links and tags, which its emphasis rule masks.
const kPieces = ["*", "_", "**", "__", "`", "\\", "\\*", "\\_", "\\`", "\\😀", "]", "(", ")", "<a>", "</a>", "a", "b c", " ", "\n", "[x]", "[x][y]", "[x](u)", "😀", "www.a.b", "~~", "- ", "> "];

describe("the note lexer", () => {
  const budget = { ...lexBudget };
  afterEach(() => Object.assign(lexBudget, budget));

  it("reads emphasis as marked does around escapes, code spans, links and tags", () => {
    const stock = new Marked({ gfm: true, breaks: false });
    const rnd = seededRandom(7);
    for (let n = 0; n < 3_000; n++) {
      let text = "";
      for (let i = 1 + Math.floor(rnd() * 40); i > 0; i--) text += kPieces[Math.floor(rnd() * kPieces.length)];
      if (rnd() < 0.3) text += "\n\n[x]: /x\n[y]: /y\n";
      expect(JSON.stringify(markdownLexer(text)), text).toBe(JSON.stringify(stock.lexer(text)));
    }
  });

  it("reads a paragraph of thousands of escapes, links and footnote references", () => {
    // Read in well under a second, but a busy machine may take longer; a reading gone quadratic
    // again takes over 20 s and still runs out of this budget.
    lexBudget.baseMs = 10_000;
    const text = "\\# \\! [a](b) [^1] <i>x</i>\n".repeat(1_600) + "\n[^1]: a note\n";
    const [paragraph] = markdownLexer(text) as { type: string; tokens: { type: string }[] }[];
    expect(paragraph.type).toBe("paragraph");
    expect(paragraph.tokens.filter((t) => t.type === "link")).toHaveLength(1_600);
    expect(paragraph.tokens.filter((t) => t.type === "rawInline")).toHaveLength(1_600);
  });

  it("gives a text too costly to read as one HTML block of it", () => {
    const text = ">".repeat(10_000) + " deep\n";
    expect(markdownLexer(text)).toEqual([expect.objectContaining({ type: "html", raw: text, text })]);
  });

  it("shows a text whose reading outlasts its time as its source, byte for byte", () => {
    lexBudget.baseMs = lexBudget.msPerKiB = 0;
    const text = generateNote(3).text + "Some *words* and [a](b).\n\n".repeat(200);
    const parsed = markdownToDocument(text, schemaExtensions);
    expect(parsed.doc.content?.map((n) => n.type)).toEqual(["rawBlock"]);
    expect(parsed.source?.blocks.map((b) => b.raw).join("")).toBe(parsed.body);
  });
});
