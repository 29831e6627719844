import { describe, expect, it } from "vitest";
import { buildLinkResolver, type LinkKind } from "./resolver";

describe("link resolution remembered across folders", () => {
  const notes = [
    { rel: "a/Plan.md", title: "Plan", aliases: [], links: [] },
    { rel: "b/Plan.md", title: "Plan", aliases: [], links: [] },
    { rel: "c/Solo.md", title: "Solo", aliases: ["Alone"], links: [] },
    { rel: "Notes/Ref.md", title: "Ref", aliases: [], links: [] },
    { rel: "x/Ref.md", title: "Ref", aliases: [], links: [] },
    {
      rel: "c/Hub.md",
      title: "Hub",
      aliases: [],
      links: [
        { target: "Solo", kind: "wiki" as const },
        { target: "Alone", kind: "wiki" as const },
        { target: "Plan", kind: "wiki" as const },
      ],
    },
  ];

  // One resolver answers in this order, so an answer remembered from one folder is asked again from others.
  it("answers each folder as if asked first", () => {
    const resolver = buildLinkResolver(notes);
    const cases: [string, string, LinkKind, string | null][] = [
      ["Plan", "a/x.md", "wiki", "a/Plan.md"],
      ["Plan", "b/y.md", "wiki", "b/Plan.md"],
      ["Plan", "c/z.md", "wiki", "a/Plan.md"],
      ["plan", "b/y.md", "wiki", "b/Plan.md"],
      ["Solo", "a/x.md", "wiki", "c/Solo.md"],
      ["Solo", "b/y.md", "wiki", "c/Solo.md"],
      ["Alone", "x/q.md", "wiki", "c/Solo.md"],
      ["Ref.md", "Notes/n.md", "md", "Notes/Ref.md"],
      ["Ref.md", "x/n.md", "md", "x/Ref.md"],
      ["Ref.md", "y/n.md", "md", "Notes/Ref.md"],
      ["../x/Ref.md", "Notes/n.md", "md", "x/Ref.md"],
      ["Nowhere", "a/x.md", "wiki", null],
      ["Nowhere", "b/y.md", "wiki", null],
    ];
    for (const [target, from, kind, expected] of cases) {
      expect([target, from, kind, resolver.resolve(target, from, kind)]).toEqual([target, from, kind, expected]);
    }
  });

  it("counts each link of a linking note", () => {
    const resolver = buildLinkResolver(notes);
    expect(resolver.backlinks("c/Solo.md")).toEqual([{ rel: "c/Hub.md", title: "Hub", count: 2 }]);
    expect(resolver.backlinks("c/Hub.md")).toEqual([]);
    // Hub sits in c/, beside neither Plan: the shallower, then the first by name.
    expect(resolver.backlinks("a/Plan.md")).toEqual([{ rel: "c/Hub.md", title: "Hub", count: 1 }]);
  });
});
