import { describe, expect, it } from "vitest";
import { kStagedLoadChars, previewPrefix } from "./stagedLoad";

const filler = "Some words of prose.\n\n".repeat(Math.ceil(kStagedLoadChars / 22));

describe("previewPrefix", () => {
  it.each([
    ["a short note", "# Short\n\nText.\n", 10, null],
    ["cut at the first empty line after the size", "aaaa\nbbbb\n\ncccc\n\n" + filler, 4, "aaaa\nbbbb\n\n"],
    ["not inside a code fence", "aaaa\n```\nx\n\ny\n```\n\nz\n\n" + filler, 4, "aaaa\n```\nx\n\ny\n```\n\n"],
    ["not inside a tilde fence closed by tildes only", "aa\n~~~\n```\n\n~~~\n\n" + filler, 2, "aa\n~~~\n```\n\n~~~\n\n"],
    ["not inside display math", "aa\n$$\nx\n\ny\n$$\n\n" + filler, 2, "aa\n$$\nx\n\ny\n$$\n\n"],
    ["not inside the front matter", "---\na: 1\n\nb: 2\n---\n\n" + filler, 2, "---\na: 1\n\nb: 2\n---\n\n"],
  ])("%s", (_name, text, min, expected) => {
    expect(previewPrefix(text, min)).toBe(expected);
  });

  it.each([
    ["a fence that never closes", "aa\n```\n" + filler],
    ["front matter that never closes", "---\n" + filler.replace(/\n\n/g, "\n")],
  ])("gives no preview for %s", (_name, text) => {
    expect(previewPrefix(text, 2)).toBeNull();
  });
});
