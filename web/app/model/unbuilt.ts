// The views whose panel is not in this build yet. While a view is listed here, every control that
// would open it (button, menu row, shortcut) stays hidden or unclaimed, so nothing on screen
// promises what is not there; the work that builds a view deletes its line.

export type Feature =
  /** The title bar's "Search or jump to…" and its shortcut. */
  | "commandPalette"
  /** The quick switcher's shortcut. */
  | "quickSwitcher"
  /** The tab bar's version-history button and the note sheet's row. */
  | "versionHistory";

const unbuilt: ReadonlySet<Feature> = new Set<Feature>(["commandPalette", "quickSwitcher", "versionHistory"]);

export function isBuilt(feature: Feature): boolean {
  return !unbuilt.has(feature);
}
