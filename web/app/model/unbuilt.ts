// The views whose panel is not in this build yet. While a view is listed here, every control that
// would open it (button, menu row, shortcut) stays hidden or unclaimed, so nothing on screen
// promises what is not there; the work that builds a view deletes its line.

// Every view of this build is in place; a view that is not yet names itself here.
export type Feature = never;

const unbuilt: ReadonlySet<Feature> = new Set<Feature>();

export function isBuilt(feature: Feature): boolean {
  return !unbuilt.has(feature);
}

const shortcutFeatures: Readonly<Record<string, Feature>> = {};

/** False for a shortcut whose view is not in this build, so no list offers it. */
export function isShortcutBuilt(shortcutId: string): boolean {
  const feature = shortcutFeatures[shortcutId];
  return feature === undefined || isBuilt(feature);
}
