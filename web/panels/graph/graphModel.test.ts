import { describe, expect, it } from "vitest";
import { buildLinkResolver } from "../../app/model/resolver";
import { bestConnected, buildGraph, graphStats, groupColour, groupGraph, isUnlinkedNote, layoutSignature, neighbourhood, searchGraph, subGraph, type Graph } from "./graphModel";

type Link = { target: string; kind: "wiki" | "md" };
const note = (rel: string, links: (string | Link)[] = [], tags: string[] = [], title = "") => ({
  rel,
  title,
  tags,
  aliases: [],
  words: 10,
  links: links.map((l) => (typeof l === "string" ? { target: l, kind: "wiki" as const } : l)),
});
const graphOf = (notes: ReturnType<typeof note>[], options = {}) => buildGraph(notes, buildLinkResolver(notes), options);
const ids = (g: Graph, set: Iterable<number>) => [...set].map((i) => g.nodes[i].id);

describe("building the graph", () => {
  it("keeps one edge per linked pair, ignores self links and unresolved Markdown links", () => {
    const g = graphOf([note("A.md", ["B", "B", "A", { target: "nowhere.md", kind: "md" }]), note("B.md", ["A"]), note("C.md")]);
    expect(g.edges).toEqual([{ a: 0, b: 1 }]);
    expect(g.nodes.map((n) => n.degree)).toEqual([1, 1, 0]);
    expect(g.neighbors).toEqual([[1], [0], []]);
    expect(g.nodes.map((n) => n.title)).toEqual(["A", "B", "C"]);
  });

  it("adds one missing node per target, titled as first written, only when asked", () => {
    const notes = [note("work/A.md", ["Idea"]), note("B.md", ["idea", { target: "gone.md", kind: "md" }])];
    expect(graphOf(notes).nodes).toHaveLength(2);
    const g = graphOf(notes, { missing: true });
    expect(g.nodes.map((n) => [n.id, n.title, n.ghost, n.degree])).toEqual([
      ["work/A.md", "A", false, 1],
      ["B.md", "B", false, 1],
      ["?idea", "Idea", true, 2],
    ]);
    expect(g.nodes[0].folder).toBe("work");
  });

  it("drops notes without links when unlinked notes are not kept", () => {
    const g = graphOf([note("A.md", ["B"]), note("Lone.md"), note("B.md")], { unlinked: false });
    expect(g.nodes.map((n) => n.id)).toEqual(["A.md", "B.md"]);
    expect(g.edges).toEqual([{ a: 0, b: 1 }]);
  });
});

// A chain 0-1-2-...-n-1 plus a star around 0.
function chainGraph(n: number): Graph {
  const notes = Array.from({ length: n }, (_, i) => note(`n${i}.md`, i + 1 < n ? [`n${i + 1}`] : []));
  return graphOf(notes);
}

describe("sub-graphs", () => {
  it("neighbourhood goes level by level, stops at the cap mid-level, and is empty for an unknown id", () => {
    const hub = [note("hub.md", ["a", "b", "c", "d"]), ...["a", "b", "c", "d"].map((x) => note(`${x}.md`, [`${x}2`])), ...["a", "b", "c", "d"].map((x) => note(`${x}2.md`))];
    const g = graphOf(hub);
    expect(ids(g, neighbourhood(g, "hub.md", 1))).toEqual(["hub.md", "a.md", "b.md", "c.md", "d.md"]);
    expect(neighbourhood(g, "hub.md", 2).size).toBe(9);
    expect(ids(g, neighbourhood(g, "hub.md", 2, 3))).toEqual(["hub.md", "a.md", "b.md"]);
    expect(neighbourhood(g, "nope.md", 2).size).toBe(0);
  });

  it("sub-graph and best connected recompute degrees over the kept edges", () => {
    const g = chainGraph(5);
    const sub = subGraph(g, [3, 1, 2]);
    expect(sub.nodes.map((n) => [n.id, n.degree])).toEqual([["n1.md", 1], ["n2.md", 2], ["n3.md", 1]]);
    expect(bestConnected(g, 5)).toBe(g);
    expect(bestConnected(g, 3).nodes.map((n) => n.id)).toEqual(["n1.md", "n2.md", "n3.md"]);
  });
});

describe("search", () => {
  const g = graphOf([note("A.md", [], ["proj"]), note("B.md", [], ["proj/a"]), note("C.md", [], ["project"]), note("notes/Daily log.md", [], [], "Journal")]);
  it.each([
    ["#proj", ["A.md", "B.md"]],
    ["#", []],
    ["  ", []],
    ["journal", ["notes/Daily log.md"]],
    ["daily LOG", ["notes/Daily log.md"]],
    ["ject", ["C.md"]],
  ])("%j finds %j", (text, found) => expect(ids(g, searchGraph(g, text))).toEqual(found));
});

describe("grouping", () => {
  it("ranks folders by size over the basis and shares the last palette colour past the eighth", () => {
    const notes = Array.from({ length: 9 }, (_, f) => Array.from({ length: 9 - f }, (_, i) => note(`f${f}/n${i}.md`))).flat();
    notes.push(note("root.md"));
    const g = graphOf(notes);
    const { groups, legend } = groupGraph(g, "folder");
    expect(legend.map((e) => [e.key, e.count, e.colour])).toEqual(Array.from({ length: 9 }, (_, f) => [`f${f}`, 9 - f, f]));
    expect(groups[g.byId.get("root.md")!]).toBe(-1);
    expect(groupColour(7, "dark", "m")).toBe(groupColour(8, "dark", "m"));
    expect([groupColour(-1, "light", "muted"), groupColour(0, "light", "m"), groupColour(0, "dark", "m")]).toEqual(["muted", "#785913", "#CDB27B"]);
  });

  it("groups by the most frequent tag of the basis, ties by name, with legend counts of the shown graph", () => {
    const g = graphOf([note("a.md", [], ["x", "y"]), note("b.md", [], ["y"]), note("c.md", [], ["z", "w"]), note("d.md")]);
    const shown = subGraph(g, [0, 2]);
    const { groups, legend } = groupGraph(shown, "tag", g);
    expect(groups).toEqual([0, 1]);
    expect(legend).toEqual([
      { key: "w", label: "#w", count: 1, colour: 1 },
      { key: "y", label: "#y", count: 1, colour: 0 },
    ]);
    expect(groupGraph(g, "none")).toEqual({ groups: [-1, -1, -1, -1], legend: [] });
  });
});

describe("unlinked notes and statistics", () => {
  it.each([
    [{ rel: "a.md", words: 5, degree: 1 }, false, {}, false],
    [{ rel: "a.md", words: 5, degree: 0 }, true, {}, false],
    [{ rel: "a.md", words: 5, degree: 0 }, false, {}, true],
    [{ rel: "Daily/2026-01-01.md", words: 5, degree: 0 }, false, { dailyFolder: "/daily/" }, false],
    [{ rel: "a.md", words: 0, degree: 0 }, false, { includeEmpty: false }, false],
    [{ rel: "a.md", words: 3, blank: true, degree: 0 }, false, { includeEmpty: false }, false],
    [{ rel: "a.md", words: 0, blank: false, degree: 0 }, false, { includeEmpty: false }, true],
  ])("%j with links %j and %j is %j", (n, hasLinks, options, expected) => expect(isUnlinkedNote(n, hasLinks, options)).toBe(expected));

  it("counts notes without missing ones and lists hubs by degree then title", () => {
    const g = graphOf([note("b.md", ["hub"]), note("a.md", ["hub", "Ghost"]), note("hub.md"), note("lone.md")], { missing: true });
    expect(graphStats(g, 2)).toEqual({
      notes: 4,
      links: 3,
      orphans: 1,
      hubs: [
        { id: "a.md", title: "a", degree: 2 },
        { id: "hub.md", title: "hub", degree: 2 },
      ],
    });
  });
});

describe("layout signature", () => {
  it("is node count, edge count and an FNV-1a hash, and changes with an edge", () => {
    const one = graphOf([note("A.md", ["B"]), note("B.md")]);
    const none = graphOf([note("A.md"), note("B.md")]);
    // FNV-1a of "A.md|B.md|" then the edge (0, 1) as 1 and 100004, from a separate implementation.
    expect(layoutSignature(one)).toBe("2:1:1vlur9h");
    expect(layoutSignature(none)).toMatch(/^2:0:/);
    expect(layoutSignature(none)).toBe(layoutSignature(graphOf([note("A.md"), note("B.md")])));
    expect(layoutSignature({ ...none, nodes: [], edges: [] })).toBe(`0:0:${(2166136261).toString(36)}`);
  });
});
