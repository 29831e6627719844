import { THEME_TOKENS, type ThemeTokens } from "./themeTokens";

// The theme and accent tables. Their order is the order of every picker.

export type Scheme = "light" | "dark";

export interface Theme extends ThemeTokens {
  id: string;
  name: string;
  descriptor: string;
  scheme: Scheme;
}

const themeList: [id: string, name: string, descriptor: string, scheme: Scheme][] = [
  ["onyx", "Onyx", "Warm black, brass accent", "dark"],
  ["titanium", "Titanium", "Cool graphite, vermilion signal", "dark"],
  ["verde", "Verde", "Deep racing green, lichen gold", "dark"],
  ["vellum", "Vellum", "Ivory paper, oxblood accent", "light"],
  ["cashmere", "Cashmere", "Warm oatmeal, cognac accent", "light"],
  ["korvane-blush", "Korvane Blush", "Dusty rose, mauve velvet accent", "light"],
  ["korvane-velvet", "Korvane Velvet", "Deep espresso, warm blush accent", "dark"],
  ["whale-white", "Whale White", "Clean porcelain, cobalt blue accent", "light"],
  ["travertine", "Travertine", "Natural limestone, sage olive accent", "light"],
  ["walnut", "Walnut", "Dark walnut timber, sage accent", "dark"],
  ["oled", "OLED Black", "Pure black (#000), minimal power draw", "dark"],
];

export const THEMES: readonly Theme[] = themeList.map(([id, name, descriptor, scheme]) => ({
  id,
  name,
  descriptor,
  scheme,
  ...THEME_TOKENS[id],
}));

export const LEGACY_THEME_IDS: Readonly<Record<string, string>> = {
  obsidian: "onyx",
  midnight: "titanium",
  nordic: "titanium",
  ember: "onyx",
  paper: "vellum",
  azure: "vellum",
};

export interface Accent {
  id: string;
  name: string;
  dark: { hex: string; fg: string };
  light: { hex: string; fg: string };
}

const accent = (id: string, name: string, dark: string, darkFg: string, light: string, lightFg: string): Accent => ({
  id,
  name,
  dark: { hex: dark, fg: darkFg },
  light: { hex: light, fg: lightFg },
});

export const ACCENTS: readonly Accent[] = [
  accent("brass", "Brass", "#CDB27B", "#171309", "#785913", "#FAF5EB"),
  accent("vermilion", "Vermilion", "#E2572B", "#14100F", "#A8330F", "#FCF3F0"),
  accent("oxblood", "Oxblood", "#D96868", "#1A0A0A", "#7A2E2E", "#FBF6F2"),
  accent("cognac", "Cognac", "#E58B44", "#1A0E05", "#8A4B22", "#FBF3EA"),
  accent("verdigris", "Verdigris", "#5EB698", "#0A1612", "#256C54", "#F2F9F6"),
  accent("ink", "Ink", "#EAE6DD", "#151514", "#1B1A17", "#F7F4EE"),
];

export const DEFAULT_CUSTOM_ACCENT = "#A83258";

/**
 * Which accent a picker marks for the stored value: "default", a named accent's id (the value is
 * its id or either of its colours), "custom" for any other colour, or null for an unknown word.
 */
export function chosenAccent(value: string | null | undefined): string | null {
  const key = (value ?? "").trim().toLowerCase();
  if (key === "" || key === "default") return "default";
  const named = ACCENTS.find((a) => key === a.id || key === a.dark.hex.toLowerCase() || key === a.light.hex.toLowerCase());
  if (named) return named.id;
  return key.startsWith("#") ? "custom" : null;
}

/** The window colour of each theme: its `--bg-app`. */
export const THEME_BACKGROUNDS: Readonly<Record<string, string>> = Object.fromEntries(
  THEMES.map((theme) => [theme.id, theme.bgApp]),
);

export function findTheme(id: string): Theme {
  return THEMES.find((theme) => theme.id === id) ?? THEMES[0];
}

export function normalizeThemeId(id: string | null | undefined): string {
  const key = (id ?? "").trim().toLowerCase();
  if (!key) return "onyx";
  const mapped = LEGACY_THEME_IDS[key] ?? key;
  return THEMES.some((theme) => theme.id === mapped) ? mapped : "onyx";
}

export function isLightTheme(id: string | null | undefined): boolean {
  return findTheme(normalizeThemeId(id)).scheme === "light";
}

function channel(c: number): number {
  const v = c / 255;
  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

/** The darker or the white foreground, whichever reads better on `hex`. */
export function contrastForeground(hex: string): "#0F0F0E" | "#ffffff" {
  let digits = hex.trim().replace(/^#/, "");
  if (digits.length === 3) digits = [...digits].map((d) => d + d).join("");
  if (!/^[0-9a-f]{6}$/i.test(digits)) return "#ffffff";
  const n = Number.parseInt(digits, 16);
  const l = 0.2126 * channel((n >> 16) & 255) + 0.7152 * channel((n >> 8) & 255) + 0.0722 * channel(n & 255);
  return (l + 0.05) / (0.006 + 0.05) >= 1.05 / (l + 0.05) ? "#0F0F0E" : "#ffffff";
}

export function resolveAccent(value: string | null | undefined, scheme: Scheme): { hex: string; fg: string } | null {
  const raw = (value ?? "").trim();
  if (!raw || raw.toLowerCase() === "default") return null;
  const key = raw.toLowerCase();
  const named = ACCENTS.find((a) => a.id === key || a.name.toLowerCase() === key);
  if (named) return scheme === "light" ? named.light : named.dark;
  // A typed colour is used as written; only its foreground is derived.
  if (raw.startsWith("#")) return { hex: raw, fg: contrastForeground(raw) };
  return null;
}
