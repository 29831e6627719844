// Where a floating box (menu, popover, preview card) goes on screen. Every box placed over the
// page is put by these functions, each caller keeping its own margin and gap.

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/**
 * One coordinate of a box of `extent` kept at least `margin` inside a room of `room`; a box larger
 * than the room starts at the margin, so its beginning stays visible.
 */
export function clampSpan(value: number, extent: number, room: number, margin = 8): number {
  return Math.max(margin, Math.min(value, room - extent - margin));
}

/** A box whose top-left corner is wanted at `at`, moved inside the view. */
export function clampToView(at: Point, size: Size, view: Size, margin = 8): Point {
  return {
    x: Math.round(clampSpan(at.x, size.width, view.width, margin)),
    y: Math.round(clampSpan(at.y, size.height, view.height, margin)),
  };
}

/** The window's size, the room every box is kept in. */
export function windowView(): Size {
  return { width: window.innerWidth, height: window.innerHeight };
}
