import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { SigilIcon } from "./NoteIcon";
import { SIGILS, sigilValue } from "./sigils";

describe("sigil drawings", () => {
  it("draws every sigil of the set its own way", () => {
    const drawings = new Map<string, string[]>();
    for (const sigil of SIGILS) {
      // The label differs for every sigil; the drawing is what must.
      const svg = renderToStaticMarkup(<SigilIcon value={sigilValue(sigil.id)} label="x" />);
      drawings.set(svg, [...(drawings.get(svg) ?? []), sigil.id]);
    }
    expect([...drawings.values()].filter((ids) => ids.length > 1)).toEqual([]);
  });
});
