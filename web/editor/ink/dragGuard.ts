// The block node is draggable as a whole; a press on its drawing controls must draw or resize,
// never start dragging the node.
let pressedOnInk = false;
let installed = false;

export function installInkDragGuard(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener(
    "pointerdown",
    (event) => {
      pressedOnInk = event.target instanceof Element && event.target.closest("[data-ink-ui]") !== null;
    },
    true,
  );
  const release = () => {
    pressedOnInk = false;
  };
  window.addEventListener("pointerup", release, true);
  window.addEventListener("pointercancel", release, true);
  window.addEventListener(
    "dragstart",
    (event) => {
      if (pressedOnInk) event.preventDefault();
    },
    true,
  );
}
