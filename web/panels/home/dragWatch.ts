import { useSyncExternalStore } from "react";
import { sectionDragType } from "../../app/model/dragTypes";

// The section being dragged anywhere in the window. Drag data can only be read while the drag
// starts, so the id is noted then and forgotten when the drag ends, drops, or the button is up.

let dragged: string | null = null;
let draggedHeight: number | null = null;
const listeners = new Set<() => void>();
let installed = false;

function set(id: string | null, height: number | null = null): void {
  if (id === dragged) return;
  dragged = id;
  draggedHeight = id ? height : null;
  for (const listener of listeners) listener();
}

function install(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener("dragstart", (e) => {
    const id = e.dataTransfer?.getData(sectionDragType) || null;
    const card = (e.target as Element | null)?.closest?.("[data-widget]");
    // Set just after the drag starts so the source is not redrawn under the pointer.
    setTimeout(() => set(id, card ? card.getBoundingClientRect().height : null), 0);
  });
  const clear = () => set(null);
  window.addEventListener("dragend", clear);
  window.addEventListener("drop", clear);
  window.addEventListener("mousemove", (e) => e.buttons === 0 && dragged !== null && clear());
}

export function useDraggedSection(): string | null {
  install();
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => dragged,
  );
}

export const draggedSectionHeight = () => draggedHeight;
