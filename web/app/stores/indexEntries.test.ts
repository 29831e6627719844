import { expect, it } from "vitest";
import { readEntry } from "./indexEntries";

const entry = (extra: object = {}) => ({
  rel: "a/b.md",
  title: "B",
  tags: ["t"],
  links: [{ target: "C", kind: "wiki" }],
  headings: [{ level: 1, text: "B" }],
  tasksDone: 1,
  tasksTotal: 2,
  words: 3,
  updatedMs: 4,
  size: 5,
  ...extra,
});

it("keeps an entry without its headings, fills the defaults and reuses the parsed lists", () => {
  const parsed = entry({ icon: null, coverY: 0.5, extra: "dropped" });
  const stored = readEntry(parsed);
  expect(stored).toEqual({
    rel: "a/b.md",
    title: "B",
    icon: null,
    coverY: 0.5,
    tags: ["t"],
    aliases: [],
    links: [{ target: "C", kind: "wiki" }],
    tasksDone: 1,
    tasksTotal: 2,
    words: 3,
    blank: false,
    updatedMs: 4,
    size: 5,
  });
  expect(stored).not.toHaveProperty("headings");
  expect(stored?.tags).toBe(parsed.tags);
  expect(stored?.links).toBe(parsed.links);
  // Every stored entry has the same keys in the same order, whatever the reply left out.
  expect(Object.keys(readEntry(entry({ aliases: ["x"], blank: true }))!)).toEqual(Object.keys(stored!));
  // The shared empty alias list cannot be filled through one entry.
  expect(() => stored?.aliases.push("y")).toThrow();
});

it.each([
  ["no title", { title: undefined }],
  ["a tag that is not text", { tags: ["t", 1] }],
  ["aliases that are not a list", { aliases: "x" }],
  ["a link of an unknown kind", { links: [{ target: "C", kind: "web" }] }],
  ["a link without a target", { links: [{ kind: "md" }] }],
  ["a count that is not a number", { words: "3" }],
  ["a cover position that is text", { coverY: "0.5" }],
  ["a blank mark that is not a flag", { blank: null }],
])("refuses an entry with %s", (_, extra) => {
  expect(readEntry(entry(extra))).toBeNull();
});
