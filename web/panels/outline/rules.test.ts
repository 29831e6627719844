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
