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

/** An anchor's box in window coordinates. */
export interface AnchorBox {
  top: number;
  bottom: number;
  left: number;
  right: number;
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

export interface BelowOptions {
  /** Space between the anchor and the box. */
  gap?: number;
  margin?: number;
  /** "end" lines the box's right edge up with the anchor's, "start" its left edge. */
  align?: "start" | "end";
}

/**
 * A box under its anchor, flipped above it when it would pass the bottom edge (and there is more
 * room above), then kept inside the view.
 */
export function placeBelow(anchor: AnchorBox, size: Size, view: Size, options: BelowOptions = {}): Point & { above: boolean } {
  const { gap = 4, margin = 8, align = "end" } = options;
  const x = align === "end" ? anchor.right - size.width : anchor.left;
  const below = anchor.bottom + gap;
  const above = below + size.height > view.height - margin && anchor.top - gap - size.height >= margin;
  const at = clampToView({ x, y: above ? anchor.top - gap - size.height : below }, size, view, margin);
  return { ...at, above };
}

/** The window's size, the room every box is kept in. */
export function windowView(): Size {
  return { width: window.innerWidth, height: window.innerHeight };
}

/** A point as a zero-sized anchor, for menus opened at the pointer. */
export function pointAnchor(x: number, y: number): AnchorBox {
  return { top: y, bottom: y, left: x, right: x };
}
