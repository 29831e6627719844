import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: unknown[] = [];
vi.mock("../shell", () => ({
  appWindow: { setBackgroundColor: (color: string) => (calls.push(color), Promise.resolve()) },
}));

const { applyTheme, modeAfterChoosing, shownTheme } = await import("./applyTheme");
const { chosenAccent, contrastForeground, normalizeThemeId, resolveAccent, THEMES } = await import("./themes");
const { THEME_TOKENS } = await import("./themeTokens");
const { themesCss } = await import("./themesCss");

function systemLight(light: boolean) {
  window.matchMedia = ((query: string) => ({ matches: query.includes("light") ? light : !light, addEventListener() {}, removeEventListener() {} })) as never;
}

describe("theme rules", () => {
  it.each([
    ["Obsidian ", "onyx"],
    ["azure", "vellum"],
    ["", "onyx"],
    ["nope", "onyx"],
    ["Whale-White", "whale-white"],
  ])("normalises %j to %s", (id, expected) => expect(normalizeThemeId(id)).toBe(expected));

  it.each([
    [{ mode: "auto", id: "walnut" }, "light", "vellum"],
    [{ mode: "auto", id: "whale-white" }, "dark", "onyx"],
    [{ mode: "dark", id: "whale-white" }, "dark", "onyx"],
    [{ mode: "light", id: "walnut" }, "light", "vellum"],
    [{ mode: "light", id: "whale-white" }, "light", "whale-white"],
  ] as const)("%j in a %s scheme shows %s", (config, scheme, shown) => expect(shownTheme(config, scheme)).toBe(shown));

  it("switches the mode only when it would hide the chosen theme", () => {
    expect(modeAfterChoosing("vellum", "dark", false)).toBe("light");
    expect(modeAfterChoosing("vellum", "auto", true)).toBe("auto");
    expect(modeAfterChoosing("vellum", "auto", false)).toBe("light");
    expect(modeAfterChoosing("onyx", "dark", true)).toBe("dark");
  });

  it("resolves accents by scheme, by colour and not at all", () => {
    expect(resolveAccent("brass", "light")).toEqual({ hex: "#785913", fg: "#FAF5EB" });
    expect(resolveAccent("Brass", "dark")).toEqual({ hex: "#CDB27B", fg: "#171309" });
    expect(resolveAccent("#fff", "dark")).toEqual({ hex: "#fff", fg: "#0F0F0E" });
    expect(resolveAccent("#000000", "dark")?.fg).toBe("#ffffff");
    expect(resolveAccent("#zzzzzz", "dark")).toEqual({ hex: "#zzzzzz", fg: "#ffffff" });
    expect(resolveAccent("default", "dark")).toBeNull();
    expect(resolveAccent("teal", "dark")).toBeNull();
    expect(contrastForeground("#777777")).toBe("#ffffff");
    expect(contrastForeground("#999999")).toBe("#0F0F0E");
  });

  it.each([
    [undefined, "default"],
    [" Default ", "default"],
    ["", "default"],
    ["Brass", "brass"],
    ["#785913", "brass"],
    ["#cdb27b", "brass"],
    ["#123456", "custom"],
    ["teal", null],
  ])("marks %j as the chosen accent %j", (value, chosen) => expect(chosenAccent(value)).toBe(chosen));
});

// The pages select a theme by the root element's data-theme; the sheet the build makes must answer it.
describe("theme palette", () => {
  const css = themesCss();
  const blocks = new Map(
    [...css.matchAll(/\[data-theme="([^"]+)"\]\s*\{([^}]*)\}/g)].map(([, id, body]) => [
      id,
      new Map([...body.matchAll(/--([\w-]+):\s*([^;]+);/g)].map(([, name, value]) => [name, value.trim()])),
    ]),
  );

  it("has one style block per theme, and no other", () => {
    expect([...blocks.keys()].sort()).toEqual(THEMES.map((t) => t.id).sort());
    expect(Object.keys(THEME_TOKENS).sort()).toEqual(THEMES.map((t) => t.id).sort());
  });

  it("gives every token its value in the style sheet", () => {
    for (const [id, tokens] of Object.entries(THEME_TOKENS)) {
      const vars = blocks.get(id);
      for (const [key, value] of Object.entries(tokens)) {
        const name = key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
        expect(vars?.get(name), `${id} --${name}`).toBe(value);
      }
    }
  });
});

describe("applyTheme", () => {
  beforeEach(() => {
    calls.length = 0;
    document.documentElement.removeAttribute("style");
  });

  it("writes the document state and the window colour of the theme actually shown", () => {
    systemLight(true);
    applyTheme({ mode: "auto", id: "walnut", accent: "brass", emojiStyle: "system" });
    const root = document.documentElement;
    expect(root.dataset.theme).toBe("vellum");
    expect(root.dataset.scheme).toBe("light");
    expect(root.dataset.emojiStyle).toBe("colour");
    expect(root.style.getPropertyValue("--accent")).toBe("#785913");
    expect(root.classList.contains("theme-transition")).toBe(true);
    expect(calls).toEqual(["#EDE9DF"]);

    applyTheme({ mode: "dark", id: "oled", accent: "default", emojiStyle: "monochrome" });
    expect(root.style.getPropertyValue("--accent")).toBe("");
    expect(root.dataset.emojiStyle).toBe("monochrome");
    expect(calls.at(-1)).toBe("#000000");
  });
});
