import { beforeEach, describe, expect, it, vi } from "vitest";
import { registerTabDeps, useTabsStore } from "./tabsStore";

// The notes side is played by plain functions: opening a note makes its tab the active one, as
// the real opener does, and the main pane's note follows.
let mainNote: string | null;
let failOpen: Set<string>;
let flushOk: boolean;
const warnings: string[] = [];

const tabs = () => useTabsStore.getState();

beforeEach(() => {
  mainNote = null;
  failOpen = new Set();
  flushOk = true;
  warnings.length = 0;
  useTabsStore.setState({ tabs: [], activeTab: null, splitActive: false, splitRatio: 0.5, secondaryTab: null });
  registerTabDeps({
    openNote: vi.fn(async (rel: string) => {
      if (failOpen.has(rel)) return false;
      mainNote = rel;
      tabs().addTab(rel);
      return true;
    }),
    closeNote: vi.fn(async () => {
      const rel = mainNote;
      mainNote = null;
      if (rel) tabs().removeTab(rel);
      return true;
    }),
    flushAll: async () => flushOk,
    activeNote: () => mainNote,
    leavePreferencesTab: () => undefined,
    warn: (title) => warnings.push(title),
  });
});

async function openAll(...rels: string[]) {
  for (const rel of rels) await tabs().openTab(rel);
}

describe("closing tabs", () => {
  it.each([
    ["the active middle tab opens the one moving into its place", "b.md", ["a.md", "c.md"], "c.md"],
    ["the active last tab opens the new last one", "c.md", ["a.md", "b.md"], "b.md"],
  ])("%s", async (_, closing, left, active) => {
    await openAll("a.md", "b.md", "c.md");
    await tabs().openTab(closing);
    expect(await tabs().closeTab(closing)).toBe(true);
    expect(tabs().tabs).toEqual(left);
    expect(tabs().activeTab).toBe(active);
    expect(mainNote).toBe(active);
  });

  it("closing the only tab closes the note", async () => {
    await openAll("a.md");
    await tabs().closeTab("a.md");
    expect(tabs().tabs).toEqual([]);
    expect(tabs().activeTab).toBeNull();
    expect(mainNote).toBeNull();
  });

  it("keeps the tab when the neighbour cannot be opened", async () => {
    await openAll("a.md", "b.md");
    failOpen.add("a.md");
    expect(await tabs().closeTab("b.md")).toBe(false);
    expect(tabs().tabs).toEqual(["a.md", "b.md"]);
    expect(tabs().activeTab).toBe("b.md");
  });

  it("an inactive tab in the split pane is saved and emptied first, and refused when saving fails", async () => {
    await openAll("a.md", "b.md");
    tabs().setSecondaryTab("a.md");
    flushOk = false;
    expect(await tabs().closeTab("a.md", "primary")).toBe(false);
    expect(warnings).toEqual(["The split note has unsaved changes"]);
    expect(tabs().secondaryTab).toBe("a.md");
    flushOk = true;
    expect(await tabs().closeTab("a.md", "primary")).toBe(true);
    expect(tabs().tabs).toEqual(["b.md"]);
    expect(tabs().secondaryTab).toBeNull();
  });

  it("closing in the secondary pane empties it but keeps the tab", async () => {
    await openAll("a.md", "b.md");
    tabs().setSecondaryTab("a.md");
    await tabs().closeTab("a.md");
    expect(tabs().secondaryTab).toBeNull();
    expect(tabs().tabs).toEqual(["a.md", "b.md"]);
  });

  it("close others and close to the right open the kept tab when the active one goes", async () => {
    await openAll("a.md", "b.md", "c.md", "d.md");
    await tabs().closeTabsToRight("b.md");
    expect(tabs().tabs).toEqual(["a.md", "b.md"]);
    expect(mainNote).toBe("b.md");
    await tabs().closeOtherTabs("a.md");
    expect(tabs().tabs).toEqual(["a.md"]);
    expect(tabs().activeTab).toBe("a.md");
  });
});

describe("split pane", () => {
  it("refuses the main pane's note", async () => {
    await openAll("a.md");
    expect(await tabs().openTab("a.md", "secondary")).toBe(false);
    expect(warnings).toEqual(["Already open in the main pane"]);
    expect(tabs().secondaryTab).toBeNull();
  });

  it.each([
    [0.9, 0.8],
    [0.1, 0.2],
    [0.35, 0.35],
    [Number.NaN, 0.5],
  ])("ratio %s is stored as %s", (given, stored) => {
    tabs().setSplitRatio(given);
    expect(tabs().splitRatio).toBe(stored);
  });

  it("toggling shows the remembered note, else the first other tab", async () => {
    await openAll("a.md", "b.md");
    tabs().toggleSplit();
    expect(tabs()).toMatchObject({ splitActive: true, secondaryTab: "a.md" });
    tabs().toggleSplit();
    expect(tabs()).toMatchObject({ splitActive: false, secondaryTab: "a.md" });
  });
});

describe("paths and cycling", () => {
  it("renaming a folder re-maps every tab under it, the active tab and the split note", () => {
    tabs().restoreTabs(["p/a.md", "q.md", "p/s/b.md"], "p/a.md");
    tabs().setSecondaryTab("p/s/b.md");
    tabs().renameTabPath("p", "r");
    expect(tabs()).toMatchObject({ tabs: ["r/a.md", "q.md", "r/s/b.md"], activeTab: "r/a.md", secondaryTab: "r/s/b.md" });
  });

  it("removing a folder drops its tabs; the first remaining becomes active without opening", () => {
    tabs().restoreTabs(["p/a.md", "q.md", "p/b.md"], "p/a.md");
    tabs().setSecondaryTab("p/b.md");
    tabs().removeTabPath("p");
    expect(tabs()).toMatchObject({ tabs: ["q.md"], activeTab: "q.md", secondaryTab: null });
    expect(mainNote).toBeNull();
  });

  it("cycles with wrap-around and needs two tabs", async () => {
    await openAll("a.md");
    expect(await tabs().cycleTab(1)).toBe(false);
    await openAll("b.md");
    await tabs().cycleTab(1);
    expect(tabs().activeTab).toBe("a.md");
    await tabs().cycleTab(-1);
    expect(tabs().activeTab).toBe("b.md");
  });

  it("reorders onto the target's place", () => {
    tabs().restoreTabs(["a.md", "b.md", "c.md"], "a.md");
    tabs().reorderTabs("a.md", "c.md");
    expect(tabs().tabs).toEqual(["b.md", "c.md", "a.md"]);
    tabs().reorderTabs("x.md", "a.md");
    expect(tabs().tabs).toEqual(["b.md", "c.md", "a.md"]);
  });
});
