import { describe, expect, it } from "vitest";
import { expressionCore, iconKind, isSigilValue, monochromeEmoji, noteIcon, SIGILS, sigilValue } from "./sigils";

describe("note icons", () => {
  it.each([
    ["sigil:Ring ", "sigil"],
    ["(╯°□°)╯", "text"],
    ["(^_^)", "expression"],
    ["42", "numeral"],
    ["XIV", "numeral"],
    ["§", "numeral"],
    ["MMMDCCL", "text"],
    ["✦", "symbol"],
    ["📜", "text"],
    ["  ", "none"],
  ])("%j is drawn as %s", (value, kind) => expect(iconKind(value)).toBe(kind));

  it("knows the sigil set and its values", () => {
    expect(SIGILS).toHaveLength(43);
    expect(SIGILS.every((s) => s.tags.length >= 3)).toBe(true);
    expect(SIGILS.find((s) => s.id === "seal-k")).toMatchObject({ name: "Seal K", family: "seals", tags: ["monogram", "letter", "k"], letter: "K" });
    expect(isSigilValue("sigil:Ring ")).toBe(true);
    expect(isSigilValue("sigil:seal-x")).toBe(true);
    expect(isSigilValue("sigil:nothing")).toBe(false);
    expect(sigilValue("sigil:Leaf")).toBe("sigil:leaf");
    expect(expressionCore("( ^_^ )")).toBe("^_^");
  });

  it("asks for text presentation in the monochrome style and reads the front-matter icon", () => {
    expect(monochromeEmoji("❤️")).toBe("❤\uFE0E");
    expect(noteIcon({ icon: "  " })).toBeNull();
    expect(noteIcon({ icon: " ✦ " })).toBe("✦");
  });
});
