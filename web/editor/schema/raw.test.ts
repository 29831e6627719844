import { getSchema } from "@tiptap/core";
import { DOMSerializer } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { schemaExtensions } from "./extensions";

// A long source is drawn in parts; what they show together must be the source, character for
// character, whatever its lines look like.

const schema = getSchema(schemaExtensions);

function drawnParts(source: string): string[] {
  const dom = DOMSerializer.fromSchema(schema).serializeNode(schema.nodes.rawBlock.create({ source })) as HTMLElement;
  return [...dom.querySelectorAll(".qm-raw-block__part")].map((part) => part.textContent ?? "");
}

describe("a long source block", () => {
  it.each([
    ["one line of a megabyte", "word ".repeat(200_000)],
    ["short lines", "a line of text\n".repeat(20_000)],
    ["a line end at every part's middle", ("x".repeat(4095) + "\n").repeat(100)],
    ["surrogate pairs across every cut", "😀".repeat(50_000)],
  ])("shows %s whole, in parts of about 8 KiB", (_name, source) => {
    const parts = drawnParts(source);
    expect(parts.join("")).toBe(source);
    expect(Math.max(...parts.map((p) => p.length))).toBeLessThanOrEqual(8 * 1024);
    expect(parts.slice(0, -1).every((p) => p.length >= 4 * 1024 - 1)).toBe(true);
    // No part starts with the second half of a character.
    expect(parts.every((p) => !/^[\uDC00-\uDFFF]/.test(p))).toBe(true);
  });

  it("cuts a source of lines at line ends", () => {
    const parts = drawnParts("a line of text\n".repeat(20_000));
    expect(parts.slice(0, -1).every((p) => p.endsWith("\n"))).toBe(true);
  });
});
