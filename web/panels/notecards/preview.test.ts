import { describe, expect, it } from "vitest";
import { cleanRunText, htmlText, previewBlocks, type PreviewBlock } from "./previewRules";

const texts = (blocks: PreviewBlock[]) => blocks.map((b) => ("runs" in b ? b.runs.map((r) => r.text).join("") : b.kind));

describe("preview blocks", () => {
  it.each([
    ["a first heading that repeats the title is skipped", "# Plan\n\nSee the list.", "plan", ["See the list."]],
    ["a later heading equal to the title stays", "Intro.\n\n# Plan", "Plan", ["Intro.", "Plan"]],
    ["front matter and a byte-order mark go", "\uFEFF---\r\ntags: a\r\n---\r\nBody text", "", ["Body text"]],
    ["due tokens and tags go, numbers and colours stay", "Shopping #list due:2026-01-05", "", ["Shopping"]],
    ["numbers and colours are no tags", "Issue #123 in #fff and #a1b2c3d4", "", ["Issue #123 in #fff and #a1b2c3d4"]],
    ["a table gives its header and two rows", "| a | b |\n|---|---|\n| 1 | |\n| 3 | 4 |\n| 5 | 6 |", "", ["a · b", "1", "3 · 4"]],
    ["code is skipped, a rule is a divider", "```js\nx()\n```\n\n---\n\nAfter", "", ["divider", "After"]],
    ["HTML gives its text", "<div>Tom &amp; <b>Jerry</b><script>alert(1)</script><!-- c --> &#x263A;</div>", "", ["Tom & Jerry ☺"]],
    ["a math block is one code run", "$$\n x^2 \n$$", "", ["x^2"]],
  ])("%s", (_name, text, title, expected) => {
    expect(texts(previewBlocks(text, { maxChars: 140, title }))).toEqual(expected);
  });

  it("reads runs of their types; a wiki link shows its alias, else its target", () => {
    const [block] = previewBlocks("**b** _i_ ~~s~~ `c` ==h== [l](http://x) [[T|alias]] [[Other#Part]]", { maxChars: 140 });
    expect("runs" in block && block.runs.filter((r) => r.type !== "text").map((r) => [r.type, r.text])).toEqual([
      ["bold", "b"],
      ["italic", "i"],
      ["strike", "s"],
      ["code", "c"],
      ["highlight", "h"],
      ["link", "l"],
      ["wikilink", "alias"],
      ["wikilink", "Other"],
    ]);
  });

  it("lists items by kind, quotes and callouts", () => {
    const blocks = previewBlocks("- [x] done\n- [ ] open\n\n1. first\n\n- plain\n\n> said\n\n> [!Warning]- Careful\n> body", { maxChars: 500 });
    expect(blocks).toEqual([
      { kind: "item", list: "task", checked: true, runs: [{ type: "text", text: "done" }] },
      { kind: "item", list: "task", checked: false, runs: [{ type: "text", text: "open" }] },
      { kind: "item", list: "number", runs: [{ type: "text", text: "first" }] },
      { kind: "item", list: "bullet", runs: [{ type: "text", text: "plain" }] },
      { kind: "quote", runs: [{ type: "text", text: "said" }] },
      { kind: "callout", callout: "warning", title: "Careful", runs: [{ type: "text", text: "body" }] },
    ]);
  });

  it("puts images before the block holding them, two at most, and keeps ink fences", () => {
    const blocks = previewBlocks("Look ![a](one.png) ![b](two.png) ![c](three.png)\n\n```korvane-ink\n{\"v\":1}\n```", { maxChars: 140 });
    expect(blocks.map((b) => b.kind)).toEqual(["image", "image", "paragraph", "ink"]);
    expect(blocks[0]).toEqual({ kind: "image", src: "one.png", alt: "a" });
  });

  it("cuts at the budget, back to a space past 60 % of it, and never splits a surrogate pair", () => {
    const [long] = previewBlocks("alpha beta gamma delta", { maxChars: 14 });
    expect(texts([long])).toEqual(["alpha beta…"]);
    const [word] = previewBlocks("abcdefghij klm", { maxChars: 5 });
    expect(texts([word])).toEqual(["abcde…"]);
    const [emoji] = previewBlocks("ab😀cd", { maxChars: 3 });
    expect(texts([emoji])).toEqual(["ab…"]);
    // Once the budget is spent no further text block comes.
    expect(previewBlocks("one two three\n\nnext", { maxChars: 5 })).toHaveLength(1);
  });

  it("gives nothing for an empty note", () => {
    expect(previewBlocks("---\na: 1\n---\n\n  \n", { maxChars: 140 })).toEqual([]);
  });
});

describe("text cleaning", () => {
  it.each([
    ["call (#work) today", "call () today"],
    ["a,#b;#c:#d end", "a,;: end"],
    ["mid#word stays", "mid#word stays"],
    ["#2026 #abc #abcdef #abcd", "#2026 #abc #abcdef "],
  ])("%j becomes %j", (input, output) => expect(cleanRunText(input)).toBe(output));

  it("never keeps markup from HTML", () => {
    expect(htmlText('<img src=x onerror="alert(1)"><style>p{}</style>a &lt;b&gt; &bogus;')).toBe("a <b> &bogus;");
  });
});

describe("preview runs", () => {
  it("keep the blanks around bold and other marked words", () => {
    const [block] = previewBlocks("To begin, press **New note** on Home, or *type* a `thought` here.", { maxChars: 500 });
    expect("runs" in block && block.runs.map((r) => r.text).join("")).toBe("To begin, press New note on Home, or type a thought here.");
  });
});
