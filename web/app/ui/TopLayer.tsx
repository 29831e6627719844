import { useLayoutEffect, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { clampToView, windowView, type Point } from "./placement";

/**
 * Draws its children at the top level of the page, so that no panel's scrolling, clipping or
 * transform can move or cut a menu drawn from inside it.
 */
export function TopLayer({ children }: { children: ReactNode }) {
  return createPortal(children, document.body);
}

/**
 * The style of a fixed box wanted with its corner at `at`: drawn hidden first, then measured and
 * moved inside the window with `margin`, so it never shows at a place it leaves at once.
 */
export function useViewClamp(ref: RefObject<HTMLElement | null>, at: Point, margin = 8): CSSProperties {
  const [placed, setPlaced] = useState<Point | null>(null);
  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    setPlaced(box ? clampToView(at, { width: box.width, height: box.height }, windowView(), margin) : at);
  }, [ref, at.x, at.y, margin]);
  return placed ? { left: placed.x, top: placed.y } : { left: at.x, top: at.y, visibility: "hidden" };
}
