// The views whose panel is not in this build yet. While a view is listed here, every control that
// would open it (button, menu row, shortcut) stays hidden or unclaimed, so nothing on screen
// promises what is not there; the work that builds a view deletes its line.

export type Feature =
  /** The graph view: its shortcut and the touch tools menu's row. */
  | "graph"
  /** The feedback dialog, which needs the core's `feedback_submit`: its palette row, the About
      section's two buttons and the touch settings row. */
  | "feedback";

const unbuilt: ReadonlySet<Feature> = new Set<Feature>(["graph"]);

export function isBuilt(feature: Feature): boolean {
  return !unbuilt.has(feature);
}

const shortcutFeatures: Readonly<Record<string, Feature>> = {
  graph: "graph",
};

/** False for a shortcut whose view is not in this build, so no list offers it. */
export function isShortcutBuilt(shortcutId: string): boolean {
  const feature = shortcutFeatures[shortcutId];
  return feature === undefined || isBuilt(feature);
}
