import { describe, expect, it } from "vitest";
import { escapeRegExp } from "../../app/model/literalPattern";
import { buildFindPattern, defaultFindOptions, findMatchesInText } from "../../editor/find/pattern";
import { highlightTerms, splitHighlight } from "./searchRules";

// Every printable ASCII character that is not a letter, a digit or a blank.
const punctuation = [..."!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"];

const marked = (text: string, query: string) =>
  splitHighlight(text, highlightTerms(query))
    .filter((piece) => piece.mark)
    .map((piece) => piece.text);

describe("search highlighting of typed punctuation", () => {
  it.each(punctuation)("%s in a word is matched literally, with and without a hit", (ch) => {
    const word = `to${ch}do`;
    // A quoted query keeps every character, a leading "-" or "tag:" included.
    const query = ch === '"' ? word : `"${word}"`;
    expect(marked(`Plan: ${word} list, TO${ch}DO again`, query)).toEqual([word, `TO${ch}DO`]);
    expect(marked("Nothing of it here.", query)).toEqual([]);
  });

  it.each([
    ["2026-12-17", "Daily 2026-12-17 note", ["2026-12-17"]],
    ["e-mail", "Send an E-mail, not an email", ["E-mail"]],
    ["to-do", "no hits at all", []],
    ["a/b", "path a/b/c", ["a/b"]],
    ["c++", "Learn C++", ["C++"]],
  ])("the query %j", (query, text, expected) => {
    expect(marked(text, query)).toEqual(expected);
  });

  it.each(punctuation)("the shared escape builds under the u flag for %s and matches only itself", (ch) => {
    const pattern = new RegExp(`^${escapeRegExp(ch)}$`, "u");
    expect(pattern.test(ch)).toBe(true);
    expect(pattern.test("x")).toBe(false);
    const found = buildFindPattern(`a${ch}b`, defaultFindOptions);
    expect(found.error).toBeNull();
    expect(findMatchesInText(`xx a${ch}b yy`, found.pattern!)).toEqual([{ from: 3, to: 6 }]);
  });
});
