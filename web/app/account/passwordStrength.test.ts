import { describe, expect, it } from "vitest";
import { passwordStrength } from "./passwordStrength";

describe("passwordStrength", () => {
  it.each([
    ["Ab1!Ab1!x", 1, "Weak"], // nine characters of every kind
    ["", 1, "Weak"],
    ["abcdefghijklmnop", 2, "Fair"],
    ["abcdefghij", 2, "Fair"], // exactly ten lower-case letters
    ["0123456789", 3, "Good"], // ten digits
    ["abcdefghij1", 3, "Good"],
    ["Abcdefghij1", 3, "Good"], // count 4 is still "Good"
    ["abcdefghij!", 3, "Good"],
    ["Abcdefghij", 3, "Good"],
    ["Abcdefghi1!", 4, "Strong"],
    ["ÄÖÜäöüßéèà", 3, "Good"], // letters outside ASCII count as symbols, not as case
    ["😀😀😀😀😀😀😀😀😀", 1, "Weak"], // nine characters, eighteen UTF-16 units
  ])("%j scores %i (%s)", (password, score, label) => {
    const result = passwordStrength(password);
    expect(result.score).toBe(score);
    expect(result.labelKey).toBe(`settings.account.strength${label}`);
  });
});
