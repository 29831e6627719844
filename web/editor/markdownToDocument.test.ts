import type { JSONContent } from "@tiptap/core";
import { describe, expect, it } from "vitest";
import { reindentListContinuations } from "./listReindent";
import { looksLikeMarkdown } from "./looksLikeMarkdown";
import { markdownToDocument } from "./markdownToDocument";
import { schemaExtensions } from "./schema/extensions";

const blocks = (text: string) => markdownToDocument(text, schemaExtensions).doc.content ?? [];
const inline = (text: string) => blocks(text)[0].content ?? [];
const types = (nodes: JSONContent[]) => nodes.map((n) => n.type);

describe("inline rules", () => {
  it.each([
    ["costs $5 and $6", []],
    ["$5$6", []],
    ["$ x$", []],
    ["$x $", []],
    ["\\$x$", []],
    ["a $x$ b", ["x"]],
    ["$a\\$b$", ["a\\$b"]],
  ])("math in %j", (text, latex) => {
    expect(inline(text).filter((n) => n.type === "mathInline").map((n) => n.attrs?.latex)).toEqual(latex);
  });

  it("reads wiki links, highlights and raw inline sources", () => {
    const [link] = inline("[[ Plans # Q3 | my #1 ]]");
    expect(link.attrs).toEqual({ target: "Plans", heading: "Q3", alias: "my #1" });
    expect(inline("[[A#B|C|D]]")[0].attrs).toEqual({ target: "A", heading: "B", alias: "C|D" });
    expect(types(inline("== x== and ==a=b=="))).toEqual(["text"]);
    expect(inline("![[Pic.png]] x[^n]").filter((n) => n.type === "rawInline").map((n) => n.attrs?.source)).toEqual(["![[Pic.png]]", "[^n]"]);
    expect(types(inline("x <span>y</span>"))).toEqual(["text", "rawInline", "text", "rawInline"]);
  });

  it("resolves reference links through their definitions, in any letter case and spacing", () => {
    const text = "[Full][Two  Words], [one], [One][], [gone], **[one]**\n\n[one]: /a.md\n[two words]: https://x.org\n";
    const links = inline(text).flatMap((n) => (n.marks ?? []).filter((m) => m.type === "link").map((m) => `${n.text}>${m.attrs?.href}`));
    expect(links).toEqual(["Full>https://x.org", "one>/a.md", "One>/a.md", "one>/a.md"]);
    expect(inline(text).map((n) => n.text).join("")).toContain("[gone]");
  });

  it("reads images with spaces and leaves titled ones to the standard rule", () => {
    expect(blocks("![a](my pic.png)")[0].attrs).toMatchObject({ src: "my pic.png", alt: "a" });
    expect(blocks('![a](pic.png "T")')[0].attrs).toMatchObject({ src: "pic.png", title: "T" });
    expect(types(blocks("Text ![a](p.png)"))).toEqual(["rawBlock"]);
  });
});

describe("blocks", () => {
  it("splits a paragraph at a display formula that ends its line", () => {
    expect(blocks("$$ x^2 $$")[0]).toEqual({ type: "mathBlock", attrs: { latex: "x^2" } });
    expect(types(blocks("Text before\n$$y$$\n"))).toEqual(["paragraph", "mathBlock"]);
  });

  it.each([
    ["> [!warning]- Careful & quick\n> body", { type: "warning", fold: "-", title: "Careful & quick" }, 1],
    ["> [!tip]\n", { type: "tip", fold: "", title: "" }, 1],
  ])("reads callout %j", (text, attrs, paragraphs) => {
    const [callout] = blocks(text);
    expect(callout.type).toBe("callout");
    expect(callout.attrs).toEqual(attrs);
    expect(callout.content).toHaveLength(paragraphs);
  });

  it("keeps a marker glued to a word a block quote", () => {
    expect(blocks("> [!note]word")[0].type).toBe("blockquote");
  });

  it("reads task lists, keeping mixed lists ordinary", () => {
    const [ordered] = blocks("3) [ ] a\n4) [x] b");
    expect(ordered.attrs).toEqual({ bullet: "-", ordered: true, start: 3, delim: ")" });
    const [mixed] = blocks("* [x] done\n* plain");
    expect(mixed.type).toBe("bulletList");
    expect(mixed.attrs).toEqual({ bullet: "*" });
    expect(JSON.stringify(mixed)).toContain('"[x] done"');
  });

  it("nests a bullet indented by two spaces under an ordered item", () => {
    const body = "1. one\n  - inner\n    more\n2. two";
    expect(reindentListContinuations(body)).toBe("1. one\n   - inner\n     more\n2. two");
    expect(reindentListContinuations("- a\n  - b")).toBe("- a\n  - b");
    const [list] = blocks(body);
    expect(types(list.content![0].content!)).toEqual(["paragraph", "bulletList"]);
    const p = markdownToDocument(body, schemaExtensions);
    expect(p.source?.blocks.map((b) => b.raw)).toEqual([body]);
  });

  it("gives an empty body one empty paragraph and no source map", () => {
    const p = markdownToDocument("---\na: 1\n---\n", schemaExtensions);
    expect(p.doc.content).toEqual([{ type: "paragraph" }]);
    expect(p.source).toBeNull();
  });
});

describe("looksLikeMarkdown", () => {
  it.each([
    ["# Heading", true],
    ["```\ncode", true],
    ["- a\n- b", true],
    ["- a with **bold**", true],
    ["![x](y.png)", true],
    ["- just one", false],
    ["ab", false],
    ["plain words here", false],
  ])("%j → %s", (text, yes) => {
    expect(looksLikeMarkdown(text)).toBe(yes);
  });
});
