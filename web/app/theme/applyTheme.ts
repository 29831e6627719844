import { appWindow } from "../shell";
import { findTheme, normalizeThemeId, resolveAccent, THEME_BACKGROUNDS, type Scheme } from "./themes";

// Turns the `theme` section of the configuration into the look of the page and the window.

export interface ThemeConfig {
  mode: string;
  id: string;
  accent: string;
  emojiStyle?: string;
}

export const themeTransitionMs = 200;

export function systemPrefersLight(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-color-scheme: light)").matches
    : false;
}

export function resolveScheme(mode: string, prefersLight = systemPrefersLight()): Scheme {
  if (mode === "light" || mode === "dark") return mode;
  return prefersLight ? "light" : "dark";
}

/**
 * The theme shown: a theme of the other scheme gives way to vellum or onyx, whether the scheme
 * follows the system or was chosen as Light or Dark, so the chosen scheme is what the user sees.
 */
export function shownTheme(config: Pick<ThemeConfig, "mode" | "id">, scheme: Scheme): string {
  const id = normalizeThemeId(config.id);
  const themeScheme = findTheme(id).scheme;
  if (scheme === "light" && themeScheme === "dark") return "vellum";
  if (scheme === "dark" && themeScheme === "light") return "onyx";
  return id;
}

/** The mode after choosing theme `id`, so that the chosen theme shows at once. */
export function modeAfterChoosing(id: string, mode: string, prefersLight = systemPrefersLight()): string {
  const themeScheme = findTheme(normalizeThemeId(id)).scheme;
  const current = resolveScheme(mode, prefersLight);
  return themeScheme === current ? mode : themeScheme;
}

interface BarsBridge {
  setLightBars?(light: boolean): void;
}

let transitionTimer: ReturnType<typeof setTimeout> | undefined;

export function applyTheme(config: ThemeConfig): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  const scheme = resolveScheme(config.mode);
  const theme = shownTheme(config, scheme);

  root.classList.add("theme-transition");
  root.setAttribute("data-theme", theme);
  root.setAttribute("data-scheme", scheme);
  root.style.colorScheme = scheme;
  try {
    (window as unknown as { KorvaneBars?: BarsBridge }).KorvaneBars?.setLightBars?.(scheme === "light");
  } catch {
    // The phone host's bars are a nicety; the page still changes.
  }

  const emoji = !config.emojiStyle || config.emojiStyle === "system" ? "colour" : config.emojiStyle;
  root.setAttribute("data-emoji-style", emoji);

  const accent = resolveAccent(config.accent, scheme);
  if (accent) {
    root.style.setProperty("--accent", accent.hex);
    root.style.setProperty("--accent-fg", accent.fg);
  } else {
    root.style.removeProperty("--accent");
    root.style.removeProperty("--accent-fg");
  }
  root.style.removeProperty("--focus-ring");

  appWindow.setBackgroundColor(THEME_BACKGROUNDS[theme] ?? THEME_BACKGROUNDS.onyx).catch(() => undefined);

  clearTimeout(transitionTimer);
  transitionTimer = setTimeout(() => root.classList.remove("theme-transition"), themeTransitionMs);
}

/** Re-applies the theme when the system scheme changes while the mode is "auto". */
export function followSystemScheme(current: () => ThemeConfig): () => void {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return () => undefined;
  const query = window.matchMedia("(prefers-color-scheme: dark)");
  const onChange = () => {
    const config = current();
    if (config.mode === "auto") applyTheme(config);
  };
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
