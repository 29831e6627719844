import { describe, expect, it } from "vitest";
import type { SearchHit } from "../../app/core/records";
import { cleanSnippet, groupHits, highlightTerms, jumpFor, splitHighlight, summarise } from "./searchRules";

const hit = (rel: string, kind: SearchHit["kind"], extra: Partial<SearchHit> = {}): SearchHit => ({
  rel,
  name: rel.split("/").pop() ?? rel,
  folderRel: rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "",
  line: 1,
  start: 0,
  end: 0,
  snippet: "",
  kind,
  score: 0,
  ...extra,
});

describe("highlight terms", () => {
  it.each([
    ['"red fox" -cat tag:work in:Daily', ["red fox"]],
    ['TAG:x In:y "-kept" -gone plain', ["-kept", "plain"]],
    ["   ", []],
    ['"" word', ["word"]],
  ])("%j highlights %j", (query, terms) => {
    expect(highlightTerms(query)).toEqual(terms);
  });

  it("matches terms literally, ignoring case, and marks only the term pieces", () => {
    expect(splitHighlight("Learn C++ or c+++", ["c++"])).toEqual([
      { text: "Learn ", mark: false },
      { text: "C++", mark: true },
      { text: " or ", mark: false },
      { text: "c++", mark: true },
      { text: "+", mark: false },
    ]);
    expect(splitHighlight("Ärger über ÄRGER", ["ärger"]).filter((p) => p.mark).map((p) => p.text)).toEqual(["Ärger", "ÄRGER"]);
    expect(splitHighlight("a.b axb", ["a.b"]).filter((p) => p.mark)).toEqual([{ text: "a.b", mark: true }]);
  });
});

describe("snippet cleaning", () => {
  it.each([
    ["- [x] Read **the** [[Atlas#Goals|plan]] and [docs](http://x)", "Read the plan and docs"],
    ["1) ![chart](c.png) shows ==growth==", "chart shows growth"],
    ["> > ## Quoted   heading", "Quoted heading"],
    ["see [[Target]] `code` ~~old~~", "see Target code old"],
    ["   plain  text  ", "plain text"],
  ])("%j reads %j", (snippet, clean) => {
    expect(cleanSnippet(snippet)).toBe(clean);
  });
});

describe("grouping and counting", () => {
  it("groups by note in first-hit order and counts title-only notes once", () => {
    const hits = [hit("b/Beta.md", "title"), hit("Alpha.MD", "body"), hit("b/Beta.md", "heading"), hit("Alpha.MD", "body"), hit("Gamma.md", "title")];
    const groups = groupHits(hits);
    expect(groups.map((g) => [g.rel, g.name, g.folder, g.hits.length])).toEqual([
      ["b/Beta.md", "Beta", "b", 2],
      ["Alpha.MD", "Alpha", "", 2],
      ["Gamma.md", "Gamma", "", 1],
    ]);
    expect(summarise(hits, groups)).toMatchObject({ key: "search.summaryMany", notes: 3, matches: 4, capped: false });
  });

  it("names a daily note filed by year and month by its date", () => {
    expect(groupHits([hit("Daily/2024/05/16.md", "body"), hit("Daily/2024-05-17.md", "body"), hit("Sums/2024/13/16.md", "body")]).map((g) => g.name)).toEqual([
      "2024-05-16",
      "2024-05-17",
      "16",
    ]);
  });

  it.each([
    [[hit("A.md", "title")], "search.summaryOne", 1],
    [[hit("A.md", "body"), hit("A.md", "body")], "search.summaryMany", 2],
    [[], "search.summaryMany", 0],
  ])("the summary of %# uses %s with %i matches", (hits, key, matches) => {
    expect(summarise(hits, groupHits(hits))).toMatchObject({ key, matches });
  });

  it("says the list is capped from 150 hits on", () => {
    const many = (n: number) => Array.from({ length: n }, (_, i) => hit(`n${i}.md`, "body"));
    expect(summarise(many(150), groupHits(many(150))).capped).toBe(true);
    expect(summarise(many(149), groupHits(many(149))).capped).toBe(false);
  });
});

describe("the jump of a hit", () => {
  it("carries the matched text for a body hit and nothing for a title hit", () => {
    expect(jumpFor(hit("A.md", "body", { line: 7, start: 4, end: 7, snippet: "the fox ran" }))).toEqual({ rel: "A.md", line: 7, needle: "fox", snippet: "the fox ran" });
    expect(jumpFor(hit("A.md", "title"))).toBeNull();
  });
});
