import type { GroupMode } from "./graphModel";

// The graph dialog's preferences in local storage, merged over the defaults when read and
// written on every change; a storage that fails is ignored.

export interface GraphPrefs {
  scope: "vault" | "local";
  depth: 1 | 2 | 3;
  colorBy: GroupMode;
  labels: boolean;
  orphans: boolean;
  ghosts: boolean;
}

export const graphPrefsKey = "quillmere_graph_prefs_v1";
export const defaultGraphPrefs: GraphPrefs = { scope: "vault", depth: 2, colorBy: "folder", labels: true, orphans: true, ghosts: false };

const valid: { [K in keyof GraphPrefs]: readonly GraphPrefs[K][] } = {
  scope: ["vault", "local"],
  depth: [1, 2, 3],
  colorBy: ["folder", "tag", "none"],
  labels: [true, false],
  orphans: [true, false],
  ghosts: [true, false],
};

export function readGraphPrefs(): GraphPrefs {
  const prefs = { ...defaultGraphPrefs };
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(graphPrefsKey) ?? "null");
    if (stored && typeof stored === "object") {
      for (const key of Object.keys(valid) as (keyof GraphPrefs)[]) {
        const value = (stored as Record<string, unknown>)[key];
        if ((valid[key] as readonly unknown[]).includes(value)) (prefs as Record<string, unknown>)[key] = value;
      }
    }
  } catch {
    // Unreadable preferences leave the defaults.
  }
  return prefs;
}

export function writeGraphPrefs(prefs: GraphPrefs): void {
  try {
    localStorage.setItem(graphPrefsKey, JSON.stringify(prefs));
  } catch {
    // A full or blocked storage only loses the preference.
  }
}
