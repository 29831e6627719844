import { describe, expect, it } from "vitest";
import { detectLineEnding, normalizeLineEndings, restoreEnvelope } from "./envelope";
import { quoteYamlScalar, readFrontmatterValue, setFrontmatterValue, splitFrontmatter } from "./frontmatter";

describe("note envelope", () => {
  it("writes CRLF everywhere when the file held any CRLF, LF otherwise, and keeps the mark", () => {
    const mixed = "a\r\nb\nc\rd";
    const lf = normalizeLineEndings(mixed);
    expect(lf).toBe("a\nb\nc\nd");
    expect(restoreEnvelope(lf, true, detectLineEnding(mixed))).toBe("\uFEFFa\r\nb\r\nc\r\nd");
    expect(detectLineEnding("a\rb")).toBe("\n");
  });
});

describe("splitFrontmatter", () => {
  it.each([
    ["key line without final break", "---\ntitle: A\n---", { title: "A" }, ""],
    ["blanks after fences, dots, CRLF", "--- \r\na: 1\r\n... \t\r\nbody", { a: 1 }, "body"],
    ["unparsable with a key line", "---\ntags: [a, b\n---\nx", {}, "x"],
    ["null document", "---\n~\n---\nx", {}, "x"],
  ])("%s is front matter", (_name, text, data, body) => {
    const r = splitFrontmatter(text);
    expect(r.data).toEqual(data);
    expect(r.body).toBe(body);
    expect(r.frontmatterBlock + r.body).toBe(text);
  });

  it.each([
    ["a scalar", "---\njust text\n---\nx"],
    ["a sequence", "---\n- a\n- b\n---\nx"],
    ["an empty block", "---\n\n---\nx"],
    ["two fences in a row", "---\n---\nx"],
    ["unparsable without key line", "---\n[a\n---\nx"],
  ])("%s is body text", (_name, text) => {
    expect(splitFrontmatter(text)).toEqual({ data: {}, frontmatterBlock: "", body: text });
  });

  it("holds no properties for a front matter whose aliases unfold to billions of values, and keeps its block", () => {
    const levels = ["a: &a [x, x, x, x, x, x, x, x, x]"];
    for (let i = 1; i < 9; i++) levels.push(`${"abcdefghi"[i]}: &${"abcdefghi"[i]} [${Array(9).fill("*" + "abcdefghi"[i - 1]).join(", ")}]`);
    const front = `---\n${levels.join("\n")}\n---\n`;
    const split = splitFrontmatter(front + "Body\n");
    expect([split.data, split.frontmatterBlock, split.body]).toEqual([{}, front, "Body\n"]);
  });

  it("drops a leading mark", () => {
    expect(splitFrontmatter("\uFEFF---\na: b\n---\n").frontmatterBlock).toBe("---\na: b\n---\n");
  });
});

describe("front-matter values", () => {
  it.each([
    ["42", '"42"'],
    ["true", '"true"'],
    ["ruled", "ruled"],
    ["📅", '"📅"'],
    ["two words", "two words"],
    ["", '""'],
    ["trailing ", '"trailing "'],
    ["a: b", '"a: b"'],
    ["x #y", '"x #y"'],
    ["1e5", '"1e5"'],
    ["Note (v2)/a.b", "Note (v2)/a.b"],
  ])("quotes %j as %s", (value, quoted) => {
    expect(quoteYamlScalar(value)).toBe(quoted);
  });

  it.each([
    ['icon: "🌿"', "🌿"],
    ["icon: '🌿'", "🌿"],
    ["icon:", null],
    ['icon: "', ""],
    ['icon: "\\u00e9"', "é"],
    ["icon: plain  ", "plain"],
  ])("reads %j", (line, value) => {
    expect(readFrontmatterValue(`\uFEFF---\r\n${line}\r\n---\r\nbody`, "icon")).toBe(value);
  });

  it("replaces only the key's lines, list lines included", () => {
    const text = "---\ntitle: A\ntags:\n  - a\n  - b\n\nafter: 1\n---\nbody\n";
    expect(setFrontmatterValue(text, "tags", null)).toBe("---\ntitle: A\n\nafter: 1\n---\nbody\n");
    expect(setFrontmatterValue(text, "title", "B")).toBe(text.replace("title: A", "title: B"));
    expect(setFrontmatterValue(text, "page", "ruled")).toBe(text.replace("after: 1", "after: 1\npage: ruled"));
  });

  it("creates, fills and removes whole blocks", () => {
    expect(setFrontmatterValue("body", "icon", "x")).toBe("---\nicon: x\n---\n\nbody");
    expect(setFrontmatterValue("body", "icon", null)).toBe("body");
    expect(setFrontmatterValue("---\n\n---\nx", "a", "b")).toBe("---\na: b\n---\nx");
    expect(setFrontmatterValue("---\n---\nx", "a", "b")).toBe("---\na: b\n---\n\n---\n---\nx");
    expect(setFrontmatterValue("---\nicon: x\n---\n\nbody", "icon", null)).toBe("body");
    // A block the parser refuses is still edited in place.
    expect(setFrontmatterValue("---\n- a\n---\nx", "k", "v")).toBe("---\n- a\nk: v\n---\nx");
  });

  it("keeps the mark and CRLF line ends", () => {
    expect(setFrontmatterValue("\uFEFF---\r\na: 1\r\n---\r\nb", "a", "2")).toBe("\uFEFF---\r\na: \"2\"\r\n---\r\nb");
  });
});
