import { appWindow } from "./window";

// The window has no native frame, so the page marks the elements by which it is moved with
// `data-korvane-drag-region`. A primary press on a marked element itself (not on a child such as
// a button) starts moving the window; the press of a double click toggles maximise.

export const dragRegionAttribute = "data-korvane-drag-region";

/** Installs the drag-region handler on `win`; returns the function that removes it. */
export function installDragRegion(win: Window = window): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute(dragRegionAttribute)) return;
    if (target.getAttribute(dragRegionAttribute) === "false") return;
    event.preventDefault();
    const action =
      event.detail === 2 ? appWindow.internalToggleMaximize() : event.detail === 1 ? appWindow.startDragging() : null;
    action?.catch((error: unknown) => console.warn("[shell] window drag failed:", error));
  };
  win.addEventListener("mousedown", onMouseDown);
  return () => win.removeEventListener("mousedown", onMouseDown);
}
