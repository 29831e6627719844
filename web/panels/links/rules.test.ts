import { describe, expect, it } from "vitest";
import { buildLinkResolver, linkTextFor } from "../../app/model/resolver";
import { mentionTerms, rewriteMention } from "./mentionRules";

describe("mention terms", () => {
  it.each([
    ["Project Atlas", "project-atlas.md", ["Project Atlas", "project-atlas"]],
    ["Atlas", "Atlas.md", ["Atlas"]],
    ["Go", "Go.md", []],
    ["", "notes/Long name.md", ["Long name"]],
    ["  Ab ", "abc.md", ["abc"]],
  ])("title %j, file %j: %j", (title, rel, terms) => {
    expect(mentionTerms(title, rel)).toEqual(terms);
  });
});

describe("the rewrite of a first mention", () => {
  const terms = ["Project Atlas"];
  it.each([
    ["see project atlas today", "see [[Project Atlas|project atlas]] today"],
    ["Project Atlas ships. Project Atlas again.", "[[Project Atlas]] ships. Project Atlas again."],
    ["`Project Atlas` and then Project Atlas", "`Project Atlas` and then [[Project Atlas]]"],
    ["```\nProject Atlas\n```\nProject Atlas", "```\nProject Atlas\n```\n[[Project Atlas]]"],
    ["~~~~\nProject Atlas\n~~~\nstill code Project Atlas\n~~~~\nProject Atlas", "~~~~\nProject Atlas\n~~~\nstill code Project Atlas\n~~~~\n[[Project Atlas]]"],
    ["[[Project Atlas]] and [Project Atlas](x.md) and Project Atlas", "[[Project Atlas]] and [Project Atlas](x.md) and [[Project Atlas]]"],
    ["<a title=\"Project Atlas\"> text Project Atlas", "<a title=\"Project Atlas\"> text [[Project Atlas]]"],
    ["[Project Atlas]: http://x\nProject Atlas", "[Project Atlas]: http://x\n[[Project Atlas]]"],
    ["日本Project Atlas語", "日本[[Project Atlas]]語"],
    ["---\ntitle: Project Atlas\n---\nabout Project Atlas", "---\ntitle: Project Atlas\n---\nabout [[Project Atlas]]"],
  ])("%j becomes %j", (text, rewritten) => {
    expect(rewriteMention(text, terms, "Project Atlas")).toBe(rewritten);
  });

  it.each([
    ["Atlases are maps", ["Atlas"], "Atlas"],
    ["https://atlas.example", ["atlas"], "atlas"],
    ["https://x.io/Project Atlas", ["Project Atlas"], "Project Atlas"],
    ["nothing here", ["Atlas"], "Atlas"],
    ["Atlas", ["Atlas"], "At#las"],
    ["ab is short", ["ab"], "ab"],
  ])("%j with %j has no rewrite", (text, words, linkText) => {
    expect(rewriteMention(text, words, linkText)).toBeNull();
  });

  it("takes the earliest mention of any term, the earlier term on a tie", () => {
    expect(rewriteMention("atlas-x then Atlas", ["atlas-x", "Atlas"], "Atlas")).toBe("[[Atlas|atlas-x]] then Atlas");
    expect(rewriteMention("atlas-x then Atlas", ["Atlas", "atlas-x"], "Atlas")).toBe("[[Atlas|atlas]]-x then Atlas");
    expect(rewriteMention("Atlas Prime", ["Atlas", "Atlas Prime"], "Atlas")).toBe("[[Atlas]] Prime");
  });
});

describe("link text", () => {
  const notes = [
    { rel: "a/Plan.md", title: "Plan", aliases: [], links: [] },
    { rel: "b/Plan.md", title: "Plan", aliases: [], links: [] },
    { rel: "Odd#name.md", title: "Odd", aliases: [], links: [] },
  ];
  const resolver = buildLinkResolver(notes);
  it.each([
    ["a/Plan.md", "a/Other.md", "Plan"],
    ["a/Plan.md", "b/Other.md", "a/Plan"],
    ["Odd#name.md", "x.md", "Odd name"],
  ])("%s from %s is written %j", (rel, fromRel, text) => {
    expect(linkTextFor(rel, resolver, fromRel)).toBe(text);
  });
});
