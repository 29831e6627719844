import { describe, expect, it } from "vitest";
import { fuzzyScore } from "./fuzzyScore";

describe("fuzzyScore", () => {
  it.each([
    // query, text, matches, score
    ["", "anything", true, 0],
    ["abc", "abc", true, 1000],
    ["ABC", "abc", true, 1000],
    ["abc", "abcd", true, 100],
    ["mn", "meeting notes", true, 50],
    ["mn", "my notes", true, 80],
    ["pn", "projects/new-plan", true, 80],
    ["p_", "a_p", false, 0],
    ["xyz", "xy", false, 0],
  ])("%s against %s", (query, text, matches, score) => {
    const result = fuzzyScore(query, text);
    expect(result.matches).toBe(matches);
    expect(result.score).toBe(score);
  });

  it("takes the first occurrence and never backtracks to a better one", () => {
    // The first "n" (inside "meeting") is taken, although "notes" would start a word.
    expect(fuzzyScore("mn", "meeting notes").indices).toEqual([0, 5]);
    expect(fuzzyScore("abc", "abc").indices).toEqual([0, 1, 2]);
  });

  it("ranks word starts and runs above scattered letters", () => {
    const texts = ["plan review", "pale lantern", "a plan"];
    const ranked = [...texts].sort((a, b) => fuzzyScore("plan", b).score - fuzzyScore("plan", a).score);
    expect(ranked).toEqual(["plan review", "a plan", "pale lantern"]);
  });
});
