import { describe, expect, it } from "vitest";
import { SHORTCUTS, useShortcutStore } from "../../app/stores/shortcuts";
import { inPlacement, moveSection, pinNoteToHome } from "../../app/model/layoutRules";
import { defaultSections, type SectionRecord } from "../../app/model/sections";
import { backupPercent, builtWithList, checkDailyFolder, filterShortcuts, fontDisplay, intervalWithFolder, pickerFonts, versionLabel, widgetMovePosition } from "./prefsRules";

describe("the font picker's list", () => {
  it("filters by category and by text in name, category or id", () => {
    expect(pickerFonts("mono", "").every((f) => f.category === "mono")).toBe(true);
    expect(pickerFonts("mono", "")).toHaveLength(11);
    expect(pickerFonts("all", "hand")).toHaveLength(10);
    expect(pickerFonts("serif", "mono")).toEqual([]);
    expect(pickerFonts("all", "  JETBRAINS ").map((f) => f.id)).toEqual(["mono"]);
  });

  it("shows an unknown font id as its capitalised id among the sans fonts", () => {
    expect(fontDisplay("lora")).toEqual({ name: "Lora", category: "serif" });
    expect(fontDisplay("zapfino")).toEqual({ name: "Zapfino", category: "sans" });
  });
});

describe("the daily-notes folder field", () => {
  it.each([
    ["Journal/2025", { folder: "Journal/2025" }],
    ["  Daily  ", { folder: "Daily" }],
    ["", { folder: "" }],
    ["a\\\\b", { folder: "a\\\\b" }],
  ])("saves %j as typed", (input, result) => {
    expect(checkDailyFolder(input, "Invalid folder name")).toEqual(result);
  });

  it("refuses a piece the name rules refuse", () => {
    const result = checkDailyFolder("Notes/Bad:Name", "Invalid folder name");
    expect("error" in result && result.error).toMatch(/cannot contain/);
  });
});

describe("the about section and backups", () => {
  it("joins the names it is built with in the interface language", () => {
    expect(builtWithList("en")).toBe("C++, GTK, WebKitGTK, React, TypeScript and Tiptap");
    expect(builtWithList("id")).toBe("C++, GTK, WebKitGTK, React, TypeScript, dan Tiptap");
  });

  it("writes the version label", () => {
    expect(versionLabel("0.24.0", "2026-10-17")).toBe("V 0.024.171026");
    expect(versionLabel("0.24.0")).toBe("V 0.024 (dev)");
  });
  it("keeps the chosen backup interval when a folder is chosen, else makes it weekly", () => {
    expect([0, null, undefined, 1, 7, 30].map(intervalWithFolder)).toEqual([7, 7, 7, 1, 7, 30]);
  });
  it("rounds and caps backup progress", () => {
    expect([backupPercent(5, 40), backupPercent(0, 0), backupPercent(50, 40)]).toEqual([13, 0, 100]);
  });
});

describe("filtering shortcuts", () => {
  const all = useShortcutStore.getState().getAllShortcuts();
  it("finds shortcuts by their combination across categories", () => {
    const found = filterShortcuts(all, "all", "ctrl+shift");
    expect(found.length).toBeGreaterThan(0);
    expect(found.every((e) => e.key.toLowerCase().includes("ctrl+shift"))).toBe(true);
    expect(new Set(found.map((e) => e.category)).size).toBeGreaterThan(1);
  });
  it("keeps one category", () => {
    expect(filterShortcuts(all, "editing", "").every((e) => e.category === "editing")).toBe(true);
    expect(Object.keys(SHORTCUTS).length).toBe(all.length);
  });
});

describe("moving widgets up and down", () => {
  const ids = (sections: SectionRecord[], placement: SectionRecord["panel"]) => inPlacement(sections, placement).map((s) => s.id);
  // Moves the listed widget at i the way the section's buttons do.
  const press = (sections: SectionRecord[], placement: SectionRecord["panel"], i: number, direction: "up" | "down") => {
    const full = inPlacement(sections, placement);
    const listed = full.filter((s) => !s.id.startsWith("note:"));
    return moveSection(sections, listed[i].id, placement, widgetMovePosition(full, listed, i, direction));
  };

  it("moves the second of three left-panel widgets down to third and back up to second", () => {
    const three = moveSection(moveSection(defaultSections(), "calendar", "left"), "tags", "left");
    const [a, b, c] = ids(three, "left");
    const down = press(three, "left", 1, "down");
    expect(ids(down, "left")).toEqual([a, c, b]);
    expect(ids(press(down, "left", 2, "up"), "left")).toEqual([a, b, c]);
    expect(ids(press(three, "left", 1, "up"), "left")).toEqual([b, a, c]);
  });

  it("steps over a pinned note card on Home to the next widget", () => {
    const home = ids(defaultSections(), "home");
    const pinned = pinNoteToHome(defaultSections(), "a.md", 1);
    expect(ids(pinned, "home")).toEqual([home[0], "note:a.md", ...home.slice(1)]);
    expect(ids(press(pinned, "home", 0, "down"), "home")).toEqual(["note:a.md", home[1], home[0], ...home.slice(2)]);
    expect(ids(press(pinned, "home", 1, "up"), "home")).toEqual([home[1], home[0], "note:a.md", ...home.slice(2)]);
  });
});
