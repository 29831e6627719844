import { describe, expect, it } from "vitest";
import { noteDetails } from "../stats/statsRules";
import { outlineHeadings } from "./outlineRules";

describe("outline headings", () => {
  it("lists real headings with their line, level, cleaned text and repeat index", () => {
    const text = ["---", "title: x", "---", "# Intro", "  ## Indented", "#hashtag", "## [[Page|Shown]] and **bold**", "```", "# in code", "```", "### Intro", "####### seven", "## Trailing ##"].join("\r\n");
    expect(outlineHeadings(text)).toEqual([
      { id: "heading-3-1", level: 1, text: "Intro", line: 4, index: 0 },
      { id: "heading-6-2", level: 2, text: "Shown and bold", line: 7, index: 0 },
      { id: "heading-10-3", level: 3, text: "Intro", line: 11, index: 1 },
      { id: "heading-12-2", level: 2, text: "Trailing ##", line: 13, index: 0 },
    ]);
  });

  it.each([
    ["[[Target]] `code` ~~gone~~ _it_ __b__ ==hi== [md](x.md)", "Target code gone it b hi md"],
    ["*a* and *b*", "a and b"],
  ])("cleans %j to %j", (heading, text) => {
    expect(outlineHeadings(`# ${heading}`)[0].text).toBe(text);
  });

  it("has nothing for an empty note or one without a hash", () => {
    expect(outlineHeadings("")).toEqual([]);
    expect(outlineHeadings(null)).toEqual([]);
    expect(outlineHeadings("just text")).toEqual([]);
  });
});

describe("note details", () => {
  it("counts the prose only: tilde fences hide headings from the details but not from the outline", () => {
    const text = "---\ntags: [a]\n---\n# One\n~~~\n# Hidden\n~~~\n- [ ] open\n* [x] done\n  + [X] also\n-[ ] not a task\n<!-- # comment -->\nfour words right here";
    expect(outlineHeadings(text).map((h) => h.text)).toEqual(["One", "Hidden"]);
    expect(noteDetails(text)).toMatchObject({ headings: 1, tasksTotal: 3, tasksDone: 2 });
  });

  it.each([
    ["word", 1, 1],
    ["", 0, 0],
    [Array(201).fill("w").join(" "), 201, 2],
  ])("a note of %#: %i words read in %i min", (text, words, minutes) => {
    expect(noteDetails(text)).toMatchObject({ words, minutes });
  });
});

describe("outline of a long or odd note", () => {
  // The outline as a split into lines reads it, line by line: what the search must agree with.
  function byLines(text: string) {
    const out: { line: number; level: number; text: string }[] = [];
    let inCode = false;
    text.split(/\r?\n/).forEach((line, i) => {
      const trimmed = line.trim();
      if (trimmed.startsWith("```")) return void (inCode = !inCode);
      const match = !inCode && trimmed.startsWith("#") ? /^(#{1,6})\s+(.*\S.*)$/.exec(line) : null;
      if (match) out.push({ line: i + 1, level: match[1].length, text: match[2] });
    });
    return out;
  }
  const pieces = ["# A", "  ``` js", "## in code", "```", "\t# tab led", "x\r# after a CR", "x\u2028# after a separator", "## B\r", "\r", "", "#", "# ", "###### six", "text # not", " \u00a0## nbsp led", "```", "# open fence", "# one\r# two on one line", "```\r```"];

  it.each(Array.from({ length: 40 }, (_, seed) => seed))("finds what a split into lines finds (mix %i)", (seed) => {
    let x = seed + 1;
    const next = () => (x = (x * 1103515245 + 12345) % 2147483648);
    const lines = Array.from({ length: 60 }, () => pieces[next() % pieces.length]);
    const text = lines.join(next() % 2 ? "\n" : "\r\n");
    expect(outlineHeadings(text).map((h) => ({ line: h.line, level: h.level }))).toEqual(byLines(text).map((h) => ({ line: h.line, level: h.level })));
  });
});
