import { describe, expect, it } from "vitest";
import { formatSafetyNumber } from "./safetyNumber";

describe("formatSafetyNumber", () => {
  it.each([
    ["ABCDE 12345 FGHIJ 67890 KLMNO 13579", "ABCDE 12345 FGHIJ 67890 KLMNO 13579"],
    ["abcde12345fghij67890klmno13579", "ABCDE 12345 FGHIJ 67890 KLMNO 13579"],
    ["ab:cd-e1 2345\tfg", "ABCDE 12345 FG"],
    ["ABCDE12345FGHIJ67890KLMNO13579ZZZZZ99", "ABCDE 12345 FGHIJ 67890 KLMNO 13579"],
    ["é-ABC", "ABC"],
    ["", ""],
    [" -:- ", " -:- "],
  ])("%j shows as %j", (fingerprint, shown) => {
    expect(formatSafetyNumber(fingerprint)).toBe(shown);
  });
});
