// A drag that follows the pointer over the whole window until the button comes up: `move` runs
// on every movement, `up` once at the end, and both listeners are gone afterwards.
export function followPointer(move: (e: PointerEvent) => void, up?: (e: PointerEvent) => void): void {
  const end = (e: PointerEvent) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    up?.(e);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
}
