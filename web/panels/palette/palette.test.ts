import { describe, expect, it } from "vitest";
import { translate } from "../../app/i18n/translate";
import { COMMANDS, type Command } from "./commands";
import { fuzzyMatch } from "./fuzzy";
import { stepSelection } from "./listKeys";
import { buildPaletteRows, pickRandomNote, type PaletteNote, type PaletteSources } from "./paletteRows";

const shownLabel = (c: Command) => translate(c.labelKey, undefined, "en");
const note = (rel: string, title = rel.replace(/^.*\//, "").replace(/\.md$/, ""), words = 10): PaletteNote => ({ rel, title, words });

function sources(over: Partial<PaletteSources> = {}): PaletteSources {
  return { commands: COMMANDS, shownLabel, notes: [], tags: [], recentNotes: [], activeRel: null, ...over };
}
const ids = (input: string, over?: Partial<PaletteSources>) => buildPaletteRows(input, sources(over)).map((r) => r.id);

describe("fuzzyMatch", () => {
  it.each([
    ["", "anything", true, 0],
    ["nn", "New note", true, 80],
    ["work", "work", true, 1000],
    ["WORK", "work", true, 1000],
    ["plan", "project-plan", true, 110],
    ["ab", "a_b", true, 80],
    ["ab", "xab", true, 40],
    ["ba", "ab", false, 0],
    ["abc", "ab", false, 0],
  ])("%j in %j", (query, text, matches, score) => {
    expect(fuzzyMatch(query, text)).toMatchObject({ matches, score });
  });

  it("reports where the characters matched", () => {
    expect(fuzzyMatch("nn", "New note").indices).toEqual([0, 4]);
  });
});

describe("the command list", () => {
  it("offers the feedback row under its label", () => {
    const row = COMMANDS.find((c) => c.id === "cmd-send-feedback");
    expect(row && [row.labelKey, row.label, shownLabel(row)]).toEqual(["feedback.sendFeedback", "feedback.sendFeedback", "Send feedback"]);
  });

  it("has unique ids and an English label for every command", () => {
    expect(new Set(COMMANDS.map((c) => c.id)).size).toBe(COMMANDS.length);
    for (const c of COMMANDS) expect(shownLabel(c), c.id).not.toBe(c.labelKey);
  });

  it("names each theme by its scheme in the fallback label", () => {
    const label = (id: string) => COMMANDS.find((c) => c.id === `cmd-theme-${id}`)?.label;
    expect([label("onyx"), label("travertine"), label("walnut"), label("oled")]).toEqual([
      "Set Theme: Onyx (Dark)",
      "Set Theme: Travertine (Light)",
      "Set Theme: Walnut (Dark)",
      "Set Theme: OLED (Dark)",
    ]);
  });
});

describe("palette rows", () => {
  it("shows recent notes that still exist, not the open one, then the first eight commands", () => {
    const notes = [note("a.md", "Alpha"), note("b.md"), note("c.md")];
    const rows = buildPaletteRows("  ", sources({ notes, recentNotes: ["gone.md", "b.md", "a.md", "c.md"], activeRel: "c.md" }));
    expect(rows.slice(0, 2).map((r) => [r.section, r.label, r.score])).toEqual([
      ["recent", "b", 1000],
      ["recent", "Alpha", 999],
    ]);
    expect(rows.slice(2).map((r) => r.label)).toEqual([
      "New note", "New handwriting page", "New folder", "Open today’s note", "Search notes", "Settings", "Toggle sidebar", "Zen mode (distraction free)",
    ]);
  });

  it("keeps at most five recent notes", () => {
    const notes = ["1", "2", "3", "4", "5", "6"].map((n) => note(`${n}.md`));
    expect(buildPaletteRows("", sources({ notes, recentNotes: notes.map((n) => n.rel) })).filter((r) => r.section === "recent")).toHaveLength(5);
  });

  it("lists the first twelve commands in order for a bare >, and only commands after it", () => {
    expect(ids(">")).toEqual(COMMANDS.slice(0, 12).map((c) => `cmd:${c.id}`));
    const rows = buildPaletteRows(">  settings", sources({ notes: [note("settings.md")] }));
    expect(rows[0]).toMatchObject({ id: "cmd:cmd-settings", score: 250 });
    expect(rows.every((r) => r.section === "commands")).toBe(true);
  });

  it("lists up to twelve tags by count for a bare #", () => {
    const tags = Array.from({ length: 14 }, (_, i) => ({ tag: `t${i}`, count: i }));
    const rows = buildPaletteRows("#", sources({ tags }));
    expect(rows).toHaveLength(12);
    expect(rows[0]).toMatchObject({ id: "tag:t13", label: "#t13", count: 13, score: -5 });
  });

  it("puts an exactly matching tag first and searches the whole text last", () => {
    const rows = buildPaletteRows("work", sources({ notes: [note("Work log.md")], tags: [{ tag: "homework", count: 9 }, { tag: "work", count: 1 }] }));
    expect(rows[0]).toMatchObject({ id: "tag:work", score: 995 });
    expect(rows.slice(0, 2).map((r) => r.id)).toEqual(["tag:work", "tag:homework"]);
    expect(rows.at(-1)).toMatchObject({ id: "search", action: { kind: "search", query: "work" } });
  });

  it.each([
    ["q", false],
    ["qz", true],
  ])("offers a full-text search for %j: %s", (input, offered) => {
    expect(ids(input).includes("search")).toBe(offered);
  });

  it("finds a note by its title but labels it by its file name, with its folder as detail", () => {
    const rows = buildPaletteRows("quarterly", sources({ notes: [note("work/Plan.md", "Quarterly plan")] }));
    expect(rows[0]).toMatchObject({ id: "note:work/Plan.md", label: "Plan", detail: "work", section: "notes" });
  });

  it("orders notes of equal score with the shorter path first, at most eight", () => {
    const notes = Array.from({ length: 10 }, (_, i) => note(`${"d/".repeat(10 - i)}zq.md`));
    const rows = buildPaletteRows("zq", sources({ notes })).filter((r) => r.section === "notes");
    expect(rows).toHaveLength(8);
    expect(rows[0].id).toBe(`note:${"d/".repeat(1)}zq.md`);
  });

  it("shows the default chord of a command whatever the user bound", () => {
    expect(buildPaletteRows(">zen", sources())[0]).toMatchObject({ label: "Zen mode (distraction free)", shortcut: "Ctrl+Shift+F" });
  });
});

describe("pickRandomNote", () => {
  const notes = [note("open.md"), note("empty.md", "empty", 0), note("a.md"), note("b.md")];
  it.each([
    [0, "a.md"],
    [0.99, "b.md"],
    [1, "b.md"],
  ])("random %d picks %s, never the open or an empty note", (r, rel) => {
    expect(pickRandomNote(notes, "open.md", () => r)).toBe(rel);
  });
  it("has nothing to pick when every other note is empty", () => {
    expect(pickRandomNote(notes.slice(0, 2), "open.md")).toBeNull();
  });
});

describe("stepSelection", () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [0, 1, 0, 0],
    [0, -1, 0, 0],
  ] as const)("from %d by %d in %d rows is %d", (from, step, count, to) => {
    expect(stepSelection(from, step, count)).toBe(to);
  });
});
