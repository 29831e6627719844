// How the header reads a note's cover from its front matter.

export const kCoverKeys = ["cover", "banner", "headerImage"] as const;

export function coverSource(data: Record<string, unknown>): string | null {
  for (const key of kCoverKeys) {
    const value = data[key];
    if (typeof value === "string" && value.trim()) return value.trim();
  }
  return null;
}

/** Vertical focus in percent: numbers and numeric texts clamped to 0..100, else 50. */
export function coverPosition(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 50;
}

export const coverGrayscale = (value: unknown) => value === true || value === "true";

/** The position after dragging `dy` pixels on the 190-pixel cover. */
export function draggedPosition(start: number, dy: number): number {
  return Math.min(100, Math.max(0, Math.round(start - (dy / 190) * 100)));
}
