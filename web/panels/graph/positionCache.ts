import type { Point } from "./simulation";

// The last positions of up to eight layouts, keyed "{vault root}:{layout key}", so that reopening
// a view starts from where its nodes were instead of exploding from the spiral.

const limit = 8;
const entries = new Map<string, ReadonlyMap<string, Point>>();

export const positionKey = (root: string, layoutKey: string) => `${root}:${layoutKey}`;

export function readPositions(key: string): ReadonlyMap<string, Point> | null {
  const found = entries.get(key);
  if (!found) return null;
  entries.delete(key);
  entries.set(key, found);
  return found;
}

export function storePositions(key: string, positions: ReadonlyMap<string, Point>): void {
  entries.delete(key);
  entries.set(key, positions);
  while (entries.size > limit) entries.delete(entries.keys().next().value as string);
}

export function clearPositionCache(): void {
  entries.clear();
}
