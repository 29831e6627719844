import { beforeEach, expect, it } from "vitest";
import type { IndexEntry } from "../../app/core/records";
import { buildLinkResolver } from "../../app/model/resolver";
import { useIndexStore } from "../../app/stores/indexStore";
import { buildGraph } from "./graphModel";
import { graphOfIndex } from "./useGraph";

const entry = (rel: string, links: string[], extra: Partial<IndexEntry> = {}) =>
  ({ rel, title: "", tags: [], aliases: [], words: 3, links: links.map((target) => ({ target, kind: "wiki" })), ...extra }) as unknown as IndexEntry;

beforeEach(() => useIndexStore.getState().reset());

// The graph kept from the last index, brought up to date after a change, must be the graph a
// fresh build of the new index gives, whatever the change.
it.each([
  ["a word count and tags change, the links stay", (n: IndexEntry[]) => [n[0], { ...n[1], words: 40, tags: ["new"] }, n[2]], false],
  ["a link is added", (n: IndexEntry[]) => [n[0], n[1], entry("C.md", ["A"])], true],
  ["a note is removed", (n: IndexEntry[]) => [n[0], n[2]], true],
])("after %s, the graphs match a fresh build", (_name, change, newResolver) => {
  const before = [entry("A.md", ["B"]), entry("B.md", ["A", "Ghost"], { title: "Bee" }), entry("C.md", [])];
  const resolver = buildLinkResolver(before);
  useIndexStore.setState({ notes: before, resolver });
  for (const [unlinked, missing] of [[true, false], [false, false], [true, true]]) graphOfIndex(unlinked, missing);
  const after = change(before) as IndexEntry[];
  const nextResolver = newResolver ? buildLinkResolver(after) : resolver;
  useIndexStore.setState({ notes: after, resolver: nextResolver });
  for (const [unlinked, missing] of [[true, false], [false, false], [true, true]])
    expect(graphOfIndex(unlinked, missing)).toEqual(buildGraph(after, nextResolver, { unlinked, missing }));
});
