import { useEffect, useRef, type MouseEvent, type PointerEvent } from "react";

// A press held still on a touch screen or with a pen runs the long-press action (a context
// menu, usually); the click that ends such a press does nothing. A context-menu event (the
// system's own long press) runs it too, once per press.

export const longPressMs = 500;
export const longPressSlopPx = 10;

export function useLongPress(action: (point: { x: number; y: number }) => void) {
  const latest = useRef(action);
  latest.current = action;
  const press = useRef<{ x: number; y: number; timer: ReturnType<typeof setTimeout> } | null>(null);
  const fired = useRef(false);
  useEffect(() => () => clearTimeout(press.current?.timer), []);

  const cancel = () => {
    clearTimeout(press.current?.timer);
    press.current = null;
  };
  const fire = (x: number, y: number) => {
    if (fired.current) return;
    fired.current = true;
    cancel();
    latest.current({ x, y });
  };

  return {
    onPointerDown(event: PointerEvent) {
      if (event.pointerType !== "touch" && event.pointerType !== "pen") return;
      cancel();
      fired.current = false;
      const { clientX: x, clientY: y } = event;
      press.current = { x, y, timer: setTimeout(() => fire(x, y), longPressMs) };
    },
    onPointerMove(event: PointerEvent) {
      const start = press.current;
      if (start && Math.hypot(event.clientX - start.x, event.clientY - start.y) > longPressSlopPx) cancel();
    },
    onPointerUp: cancel,
    onPointerCancel: cancel,
    onContextMenu(event: MouseEvent) {
      if (!press.current && !fired.current) return;
      event.preventDefault();
      fire(event.clientX, event.clientY);
    },
    onClickCapture(event: MouseEvent) {
      if (!fired.current) return;
      fired.current = false;
      event.preventDefault();
      event.stopPropagation();
    },
  };
}
