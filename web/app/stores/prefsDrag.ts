import { create } from "zustand";
import { useLayoutStore } from "./layoutStore";
import { useInterfaceStore } from "./interfaceStore";
import { followPointer } from "../model/followPointer";
import { dockAccepts, grabOffset, pastDragThreshold, type DockTarget, type PrefsDragSource } from "../model/prefsWindow";

// Dragging the Preferences between a tab, the split pane and a floating window. A press only
// becomes a drag after 4 px; a docked source turns floating first.

export type { DockTarget };

interface State {
  dragging: boolean;
  /** The floating window is being resized by one of its handles. */
  resizing: boolean;
  hover: DockTarget | null;
}

export const usePrefsDrag = create<State>()(() => ({ dragging: false, resizing: false, hover: null }));

let dragClick = false;

export function dockTo(target: DockTarget): void {
  useLayoutStore.getState().setPreferencesPlacement(target);
  const ui = useInterfaceStore.getState();
  if (ui.settingsTab === null) ui.setSettingsTab("appearance");
  else ui.setPrefsTabActive(true);
}

/** The dock target under a point, marking it for the eye. */
function targetAt(x: number, y: number): { el: HTMLElement; target: DockTarget } | null {
  for (const el of document.elementsFromPoint?.(x, y) ?? []) {
    const marked = (el as HTMLElement).closest<HTMLElement>("[data-drop-prefs]");
    if (!marked) continue;
    const target = marked.dataset.dropPrefs;
    if (dockAccepts(target, x, marked.getBoundingClientRect())) return { el: marked, target };
  }
  return null;
}

export function startDrag(event: React.PointerEvent, source: PrefsDragSource): void {
  if (event.button !== 0 || (event.target as Element).closest("button")) return;
  dragClick = false;
  const startX = event.clientX;
  const startY = event.clientY;
  const pos = useLayoutStore.getState().preferencesPos;
  const grab = grabOffset(source, { x: startX, y: startY }, pos);
  let started = false;
  let marked: HTMLElement | null = null;
  const move = (e: PointerEvent) => {
    if (!started) {
      if (!pastDragThreshold(e.clientX - startX, e.clientY - startY)) return;
      started = true;
      dragClick = true;
      usePrefsDrag.setState({ dragging: true });
      if (source !== "floating") useLayoutStore.getState().setPreferencesPlacement("floating");
    }
    useLayoutStore.getState().updatePreferencesPos({ x: e.clientX - grab.x, y: e.clientY - grab.y });
    const hit = targetAt(e.clientX, e.clientY);
    if (marked !== (hit?.el ?? null)) {
      marked?.classList.remove("qm-dock-active");
      marked = hit?.el ?? null;
      marked?.classList.add("qm-dock-active");
    }
    usePrefsDrag.setState({ hover: hit?.target ?? null });
  };
  const up = (e: PointerEvent) => {
    marked?.classList.remove("qm-dock-active");
    const hit = started ? targetAt(e.clientX, e.clientY) : null;
    usePrefsDrag.setState({ dragging: false, hover: null });
    if (hit) dockTo(hit.target);
  };
  followPointer(move, up);
}

/** Whether the press that just ended was a drag; reading it clears the mark. */
export function consumeDragClick(): boolean {
  const was = dragClick;
  dragClick = false;
  return was;
}
