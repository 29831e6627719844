import { describe, expect, it } from "vitest";
import { buildLinkResolver } from "../../app/model/resolver";
import { analyseHealth, missingNotePlace, type HealthEntry } from "./healthRules";

const wiki = (...targets: string[]) => targets.map((target) => ({ target, kind: "wiki" as const }));
const note = (rel: string, extra: Partial<HealthEntry> = {}): HealthEntry => ({
  rel,
  title: rel.replace(/\.md$/, "").split("/").pop()!,
  links: [],
  blank: false,
  words: 10,
  size: 100,
  aliases: [],
  ...extra,
} as HealthEntry);

const analyse = (entries: HealthEntry[], daily = "Daily") =>
  analyseHealth(entries, buildLinkResolver(entries.map((e) => ({ aliases: [], ...e }))), daily);
const rels = (list: { rel: string }[]) => list.map((n) => n.rel);

describe("notes health", () => {
  it("sorts each weak spot into its list, and a clean vault has none", () => {
    const clean = analyse([note("A.md", { links: wiki("B") }), note("B.md")]);
    expect(clean.issueCount).toBe(0);

    const report = analyse([
      note("Hub.md", { links: wiki("Linked", "Missing") }),
      note("Linked.md"),
      note("Alone.md"),
      note("Self.md", { links: wiki("Self") }),
      note("Blank.md", { blank: true, words: 0 }),
      note("Daily/2025-01-02.md"),
      note("Big.md", { size: 3 * 1024 * 1024, links: wiki("Hub") }),
      note("NoFields.md", { blank: undefined, words: 0, size: undefined }),
    ]);
    expect(report.notes).toBe(8);
    expect(report.broken).toEqual([{ target: "Missing", kind: "wiki", from: [{ rel: "Hub.md", title: "Hub" }] }]);
    // A self-link connects nothing; a daily note and an empty note are never orphans.
    expect(rels(report.orphans)).toEqual(["Alone.md", "Self.md"]);
    expect(rels(report.empty)).toEqual(["Blank.md", "NoFields.md"]);
    // The large note links and is linked, so it is listed only as large.
    expect(rels(report.oversized)).toEqual(["Big.md"]);
    expect(report.issueCount).toBe(1 + 2 + 2 + 1);
  });

  it("gathers one broken item per target ignoring case and spaces, counting each note once, most linked first", () => {
    const report = analyse([
      note("a.md", { links: wiki("Ideas", "Ideas", "zeta") }),
      note("b.md", { links: wiki("Ideas") }),
      note("c.md", { links: wiki("Ideas") }),
      note("d.md", { links: wiki("ideas ") }),
      note("e.md", { links: [{ target: "files/x.md", kind: "md" }, { target: "Files/X.md", kind: "wiki" }] }),
    ]);
    expect(report.broken.map((b) => [b.target, b.kind, rels(b.from)])).toEqual([
      ["Ideas", "wiki", ["a.md", "b.md", "c.md", "d.md"]],
      ["files/x.md", "md", ["e.md"]],
      ["Files/X.md", "wiki", ["e.md"]],
      ["zeta", "wiki", ["a.md"]],
    ]);
  });

  it("finds names shared by notes under their stems and titles, once per set of notes", () => {
    const report = analyse([
      note("b/plan.md"),
      note("a/Plan.md", { title: "Plan" }),
      note("x/Notes.md", { title: "Meeting" }),
      note("y/notes.md", { title: "meeting" }),
      note("Solo.md", { title: "solo" }),
    ]);
    expect(report.duplicates.map((d) => [d.title, rels(d.notes)])).toEqual([
      ["Notes", ["x/Notes.md", "y/notes.md"]],
      ["plan", ["a/Plan.md", "b/plan.md"]],
    ]);
  });

  it.each([
    ["a/b: c?", "Projects/Ideas.md", { parentRel: "Projects", name: "a b c" }],
    ["  [[#]]  ", "Root.md", { parentRel: "", name: "Untitled" }],
  ])("creates the missing note %j beside the first linking note", (target, from, place) => {
    expect(missingNotePlace({ target, from: [{ rel: from, title: "" }] })).toEqual(place);
  });

  it.each([
    ["Daily", true],
    ["/daily/", true],
    ["", false],
    ["Dail", false],
  ])("orphans leave out the daily folder %j", (folder, excluded) => {
    const report = analyse([note("Daily/2025/01/02.md")], folder);
    expect(report.orphans.length).toBe(excluded ? 0 : 1);
  });
});
