import { describe, expect, it } from "vitest";
import { SHORTCUTS, useShortcutStore } from "../stores/shortcuts";
import { backupPercent, checkDailyFolder, filterShortcuts, fontDisplay, pickerFonts, versionLabel } from "./prefsRules";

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
  it("writes the version label", () => {
    expect(versionLabel("0.24.0", "2026-10-17")).toBe("V 0.024.171026");
    expect(versionLabel("0.24.0")).toBe("V 0.024 (dev)");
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
