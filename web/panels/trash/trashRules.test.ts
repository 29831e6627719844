import { describe, expect, it } from "vitest";
import { filterTrash, formatTrashSize, trashDisplayName } from "./trashRules";

describe("recently deleted rules", () => {
  it.each([
    [0, "0 B"],
    [1023, "1,023 B"],
    [1536, "1.5 KB"],
    [2048, "2 KB"],
    [5_347_738, "5.1 MB"],
  ])("%d bytes read %s", (bytes, text) => expect(formatTrashSize(bytes, "en")).toBe(text));

  it("groups digits the Indonesian way in Indonesian", () => expect(formatTrashSize(1536, "id")).toBe("1,5 KB"));

  it("finds an item by name, original path or preview, in any case", () => {
    const items = [
      { id: "1", name: "Plans.md", originalRel: "work/Plans.md", preview: "Budget for spring" },
      { id: "2", name: "Old", originalRel: "Archive/Old", preview: null },
    ];
    expect(filterTrash(items, " SPRING ").map((i) => i.id)).toEqual(["1"]);
    expect(filterTrash(items, "archive").map((i) => i.id)).toEqual(["2"]);
    expect(filterTrash(items, "").map((i) => i.id)).toEqual(["1", "2"]);
  });

  it.each([
    ["Plans.md", "Plans"],
    ["Plans.MD", "Plans"],
    ["notes.md.bak", "notes.md.bak"],
  ])("names %s as %s", (name, shown) => expect(trashDisplayName(name)).toBe(shown));
});
