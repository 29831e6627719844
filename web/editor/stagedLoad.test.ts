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

// The line by line reading the search stands for.
function previewByLines(text: string, minChars: number): string | null {
  if (text.length < kStagedLoadChars) return null;
  const front = /^---[ \t]*\n/.exec(text);
  const fenceOf = (line: string) => /^ {0,3}(`{3,}|~{3,})/.exec(line)?.[1][0] ?? (/^ {0,3}\$\$\s*$/.test(line) ? "$" : null);
  let fence: string | null = front ? "-" : null;
  let at = front ? front[0].length : 0;
  while (at < text.length) {
    const end = text.indexOf("\n", at);
    if (end < 0) return null;
    const line = text.slice(at, end);
    if (fence === "-") {
      if (/^(?:---|\.\.\.)[ \t]*$/.test(line)) fence = null;
    } else if (fence !== null) {
      if (fenceOf(line) === fence) fence = null;
    } else if (fenceOf(line) !== null) fence = fenceOf(line);
    else if (at >= minChars && line.trim() === "") return text.slice(0, end + 1);
    at = end + 1;
  }
  return null;
}

describe("previewPrefix against a reading line by line", () => {
  const lines = ["text", "", "   ", "\u00a0", "\r", "a\rb", "\r---", "---", "...", "--- \r", "```", "   ```js", "    ```", "~~~", "$$", " $$ ", "$x", "\t`", "`a`"];
  it("cuts every note of random lines at the same place", () => {
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n);
    for (let round = 0; round < 1000; round++) {
      const picked = Array.from({ length: 40 }, () => lines[random(lines.length)]);
      const text = (random(3) === 0 ? "---\n" : "") + picked.join("\n") + (random(4) === 0 ? "" : "\n") + "x".repeat(kStagedLoadChars);
      const min = random(60);
      expect(previewPrefix(text, min), JSON.stringify(picked)).toBe(previewByLines(text, min));
    }
  });
});
