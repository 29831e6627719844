import { afterEach, describe, expect, it, vi } from "vitest";
import { FONTS, type FontRecord } from "./fontCatalog";
import { findFont, firstFamilyName, fontStack, isFontReady, loadFont, resetFontCacheForTests, searchFonts } from "./fonts";

afterEach(() => resetFontCacheForTests());

describe("font catalogue", () => {
  it("has 59 fonts, 47 of them loaded on demand", () => {
    expect(FONTS).toHaveLength(59);
    expect(FONTS.filter((f) => f.loaders.length > 0)).toHaveLength(47);
  });

  it("falls back for legacy and unknown ids", () => {
    expect(fontStack("sans")).toBe(findFont("hanken-grotesk")?.fontFamily);
    expect(fontStack("nope")).toBe(findFont("newsreader")?.fontFamily);
    expect(firstFamilyName(fontStack("newsreader"))).toBe("Newsreader Variable");
    expect(firstFamilyName(fontStack("serif"))).toBe("Georgia");
  });

  it("finds the monospace and handwriting fonts by search", () => {
    expect(searchFonts("mono").map((f) => f.id)).toContain("mono");
    expect(searchFonts("mono")).toHaveLength(11);
    expect(searchFonts("hand")).toHaveLength(10);
  });
});

describe("loading fonts", () => {
  it("starts a font's style sheets once, retries after a failure and never after success", async () => {
    const font = FONTS.find((f) => f.id === "lora") as FontRecord;
    const loader = vi.fn().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(undefined);
    const original = font.loaders;
    (font as { loaders: unknown }).loaders = [loader];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    try {
      await Promise.all([loadFont("lora"), loadFont("lora")]);
      expect(loader).toHaveBeenCalledTimes(1);
      expect(warn).toHaveBeenCalledWith('Could not load the font "Lora"');
      expect(isFontReady("lora")).toBe(false);
      await loadFont("lora");
      await loadFont("lora");
      expect(loader).toHaveBeenCalledTimes(2);
      expect(isFontReady("lora")).toBe(true);
    } finally {
      (font as { loaders: unknown }).loaders = original;
      warn.mockRestore();
    }
  });

  it("counts system and built-in fonts as ready without loading", () => {
    expect(FONTS.filter((f) => f.system).every((f) => isFontReady(f.id))).toBe(true);
    expect(isFontReady("inter")).toBe(true);
  });
});
