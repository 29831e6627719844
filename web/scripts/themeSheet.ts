import type { Plugin } from "vite";
import { themesCss } from "../app/theme/themesCss";

/** The module name that stands for the theme style sheet, which the build makes from the palette. */
export const themeSheetModule = "virtual:korvane-themes.css";

/**
 * Serves the theme variables as a style sheet made from the palette table, so the bundle's CSS
 * carries them as before and the first paint is already themed.
 */
export function themeSheet(): Plugin {
  // A name ending in ".css" so that the style pipeline takes the module; no such file exists.
  const resolved = `${__dirname}/../app/theme/themes.generated.css`;
  return {
    name: "korvane-theme-sheet",
    resolveId: (source) => (source === themeSheetModule ? resolved : null),
    load: (id) => (id === resolved ? themesCss() : null),
  };
}
