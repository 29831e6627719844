// The views whose panel is not in this build yet. While a view is listed here, every control that
// would open it (button, menu row, shortcut) stays hidden or unclaimed, so nothing on screen
// promises what is not there; the work that builds a view deletes its line.

export type Feature =
  /** The title bar's "Search or jump to…" and its shortcut. */
  | "commandPalette"
  /** The quick switcher's shortcut. */
  | "quickSwitcher"
  /** The tab bar's outline button, its shortcut and the note sheet's row. */
  | "outline"
  /** The files panel's search field, the search shortcut outside a note, and choosing a tag. */
  | "filesSearch";

const unbuilt: ReadonlySet<Feature> = new Set<Feature>(["commandPalette", "quickSwitcher", "outline", "filesSearch"]);

export function isBuilt(feature: Feature): boolean {
  return !unbuilt.has(feature);
}
