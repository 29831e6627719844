import type { Viewport } from "./layoutRules";
import type { Rect } from "./sections";

// The floating Preferences window's geometry apart from the DOM: when a press becomes a drag,
// where the window is held, which dock target a point counts for, and resizing by its edges.

export type PrefsDragSource = "floating" | "split" | "tab";
export type DockTarget = "tab" | "split";
export type ResizeEdge = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";

/** A press stays a click until the pointer has moved 4 px along either axis. */
export function pastDragThreshold(dx: number, dy: number): boolean {
  return Math.abs(dx) >= 4 || Math.abs(dy) >= 4;
}

/** Where the pointer holds the window: inside it when floating, a fixed spot of the title bar otherwise. */
export function grabOffset(source: PrefsDragSource, pointer: { x: number; y: number }, pos: Rect): { x: number; y: number } {
  return source === "floating" ? { x: pointer.x - pos.x, y: pointer.y - pos.y } : { x: 120, y: 17 };
}

/** Whether a marked element takes the drop at x: the tab bar anywhere, the editor area only in its right half. */
export function dockAccepts(target: string | undefined, x: number, box: { left: number; width: number }): target is DockTarget {
  if (target === "tab") return true;
  return target === "split" && x >= box.left + box.width / 2;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

/** The rectangle after dragging an edge or corner by (dx, dy) from the rectangle at the press. */
export function resizeRect(start: Rect, edge: ResizeEdge, dx: number, dy: number, view: Viewport): Rect {
  const next = { ...start };
  if (edge.includes("e")) next.width = clamp(start.width + dx, 420, view.width - start.x - 8);
  if (edge.includes("s")) next.height = clamp(start.height + dy, 320, view.height - start.y - 8);
  if (edge.includes("w")) {
    next.width = clamp(start.width - dx, 420, start.x + start.width - 8);
    next.x = start.x + start.width - next.width;
  }
  if (edge.includes("n")) {
    next.height = clamp(start.height - dy, 320, start.y + start.height - 34);
    next.y = start.y + start.height - next.height;
  }
  return next;
}
