import { describe, expect, it } from "vitest";
import { buildFindPattern, defaultFindOptions, findMatchesInText, firstMatchAfter, replacementFor, type FindOptions } from "./pattern";

const options = (o: Partial<FindOptions> = {}): FindOptions => ({ ...defaultFindOptions, ...o });
const found = (text: string, query: string, o = {}) => {
  const { pattern } = buildFindPattern(query, options(o));
  return pattern ? findMatchesInText(text, pattern).map((m) => text.slice(m.from, m.to)) : [];
};

describe("find matching", () => {
  it.each([
    ["a literal query with special characters", "a+b aab", "a+b", {}, ["a+b"]],
    ["a regex query", "a+b aab", "a+b", { regex: true }, ["aab"]],
    ["case folding by default", "Cat cat", "cat", {}, ["Cat", "cat"]],
    ["case-sensitive", "Cat cat", "cat", { caseSensitive: true }, ["cat"]],
    ["whole words only, also after an accented letter", "cat cats écat (cat)", "cat", { wholeWord: true }, ["cat", "cat"]],
    ["whole words around a regex alternative", "a ab b", "a|b", { regex: true, wholeWord: true }, ["a", "b"]],
    ["empty matches are not reported", "yyy", "x*", { regex: true }, []],
    ["a match across embedded content is skipped", "ab a\uFFFCb", "a.?b", { regex: true }, ["ab"]],
    ["an older-syntax pattern without Unicode matching", "a-b", "a\\-b", { regex: true }, ["a-b"]],
    ["astral characters are stepped over whole", "😀x😀", "x?", { regex: true }, ["x"]],
  ])("%s", (_, text, query, o, expected) => {
    expect(found(text, query, o)).toEqual(expected);
  });

  it("gives no expression for an empty query, and an error text for a broken pattern", () => {
    expect(buildFindPattern("", options())).toEqual({ pattern: null, error: null });
    const broken = buildFindPattern("(", options({ regex: true }));
    expect(broken.pattern).toBeNull();
    expect(broken.error).toMatch(/^\S.*/);
    expect(broken.error).not.toMatch(/^Invalid regular expression/);
    // Outside regex mode the same text is just a character to look for.
    expect(found("f(x)", "(")).toEqual(["("]);
  });

  it("stops at the limit and leaves the caller's expression where it was", () => {
    const { pattern } = buildFindPattern("a", options());
    pattern!.lastIndex = 3;
    expect(findMatchesInText("aaaaa", pattern!, 2)).toHaveLength(2);
    expect(pattern!.lastIndex).toBe(3);
  });

  it.each([
    ["literal outside regex mode", "2024-01", "(\\d+)-(\\d+)", "$2/$1", false, "$2/$1"],
    ["group references in regex mode", "2024-01", "(\\d+)-(\\d+)", "$2/$1", true, "01/2024"],
    ["literal when the match needs its surroundings", "a", "a(?=b)", "[$&]", true, "[$&]"],
  ])("replaces %s", (_, matched, pattern, replacement, regex, expected) => {
    const { pattern: re } = buildFindPattern(pattern, options({ regex: true }));
    expect(replacementFor(matched, re!, replacement, regex)).toBe(expected);
  });

  it("continues after a position and wraps to the first match", () => {
    const matches = [
      { from: 0, to: 2 },
      { from: 5, to: 7 },
    ];
    expect(firstMatchAfter(matches, 1)).toBe(0);
    expect(firstMatchAfter(matches, 2)).toBe(1);
    expect(firstMatchAfter(matches, 7)).toBe(0);
    expect(firstMatchAfter([], 0)).toBe(-1);
  });
});
