import { describe, expect, it } from "vitest";
import { generateNote } from "./corpus/generateNotes";
import { markdownToDocument } from "./markdownToDocument";
import { loadPieces, parseInPieces } from "./loadPieces";
import { editorExtensions } from "./schema/extensions";

const section = (i: number) => `## Réunion ${i} — café ☕

Notes: **decisions**, *questions* and [[Project ${i}|the plan]], [tracker](https://example.org/t/${i}).

- [ ] Draft the summary for Zoë #work
  - [x] collect the figures ${i}

  continued item text

> a quote
# not a cut: a heading straight after a quote line

\`\`\`md
text in a fence

# not a cut either
\`\`\`

    indented code

#### Level four ${i}
1. one
2. two

| a | b |
|---|--:|
| ${i} | x |
`;

const sections = (n: number, front = "") => front + Array.from({ length: n }, (_, i) => section(i)).join("\n");

describe("parsing a long note in pieces", () => {
  it.each([
    ["sections", sections(12)],
    ["front matter first", sections(6, "---\ntags: [a]\ntitle: x\n---\n\n")],
    ["odd blank runs and no final line break", sections(8).replace(/\n\n/g, "\n\n\n").trimEnd()],
  ])("gives the whole note's document and source map: %s", (_name, text) => {
    const pieces = loadPieces(text, 1);
    expect(pieces!.length).toBeGreaterThan(1);
    expect(pieces!.join("")).toBe(text);
    const whole = markdownToDocument(text, editorExtensions);
    expect(parseInPieces(text, editorExtensions, 1)).toEqual(whole);
  });

  it("matches the whole parse for every generated note it cuts", () => {
    let cut = 0;
    for (let seed = 1; seed <= 300; seed++) {
      const text = generateNote(seed).text + "\n\n# Tail\n\nlast\n";
      if (!loadPieces(text, 1)) continue;
      cut++;
      expect(parseInPieces(text, editorExtensions, 1), `seed ${seed}`).toEqual(markdownToDocument(text, editorExtensions));
    }
    expect(cut).toBeGreaterThan(20);
  });

  it.each([
    ["a reference definition", sections(4) + "\n[ref]: https://example.org\n"],
    ["display math", sections(4) + "\n$$\nx\n\n# y\n$$\n"],
    ["an HTML block", sections(4) + "\n<div>\n\n# in html\n\n</div>\n"],
    ["a fence left open", sections(4) + "\n```\n\n# in code\n"],
    ["front matter left open", "---\na: 1\n\n# h\n\n" + sections(4)],
    ["no heading to cut before", "words\n\n".repeat(5000)],
  ])("loads whole a note with %s", (_name, text) => {
    expect(loadPieces(text, 1)).toBeNull();
  });
});
