import { useEffect, useState } from "react";
import { getPlatformInfo, onPlatformInfo } from "../stores/platformInfo";

// The narrow layout: when it applies, the on-screen keyboard's state, and what the back action
// closes first.

export const narrowQuery = "(max-width: 768px)";
export const keyboardThreshold = 120;

const mobilePlatform = () => {
  const info = getPlatformInfo();
  return info.isMobile || info.os === "android";
};

function queryMatches(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(narrowQuery).matches;
}

export function useNarrowLayout(): boolean {
  const [narrow, setNarrow] = useState(() => mobilePlatform() || queryMatches());
  useEffect(() => {
    const stopInfo = onPlatformInfo((info) => {
      if (info.isMobile || info.os === "android") setNarrow(true);
    });
    if (typeof window.matchMedia !== "function") return stopInfo;
    const query = window.matchMedia(narrowQuery);
    const onChange = () => setNarrow(mobilePlatform() || query.matches);
    query.addEventListener("change", onChange);
    onChange();
    return () => {
      stopInfo();
      query.removeEventListener("change", onChange);
    };
  }, []);
  useEffect(() => {
    const root = document.documentElement;
    if (narrow) root.setAttribute("data-platform", "mobile");
    else root.removeAttribute("data-platform");
  }, [narrow]);
  return narrow;
}

export interface KeyboardState {
  inset: number;
  open: boolean;
  closedLayoutHeight: number;
  native: boolean;
}

export type KeyboardEvent =
  | { type: "viewport"; layoutHeight: number; visualHeight: number; visualOffsetTop: number; hasEditableFocus: boolean }
  | { type: "orientation"; layoutHeight: number }
  | { type: "native-ime"; open: boolean; height?: number };

export function reduceKeyboard(state: KeyboardState, event: KeyboardEvent): KeyboardState {
  if (event.type === "native-ime") return { inset: 0, open: event.open, closedLayoutHeight: state.closedLayoutHeight, native: true };
  if (state.native) {
    if (state.open) return state;
    return { ...state, closedLayoutHeight: Math.max(state.closedLayoutHeight, event.layoutHeight) };
  }
  if (event.type === "orientation") return state.open ? state : { ...state, closedLayoutHeight: event.layoutHeight };
  const { layoutHeight: L, visualHeight: V, visualOffsetTop: T, hasEditableFocus: F } = event;
  const C = !F && L < state.closedLayoutHeight ? L : Math.max(state.closedLayoutHeight, L);
  const overlap = Math.max(0, Math.round(L - V - T));
  const shrink = Math.max(0, Math.round(C - L));
  const inset = overlap >= keyboardThreshold ? overlap : 0;
  return { inset, open: inset > 0 || (F && shrink >= keyboardThreshold), closedLayoutHeight: C, native: false };
}

const isEditable = (el: Element | null) =>
  el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || (el instanceof HTMLElement && el.isContentEditable);

/** Follows the on-screen keyboard while the narrow layout applies. */
export function useTrackViewport(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const root = document.documentElement;
    let state: KeyboardState = { inset: 0, open: false, closedLayoutHeight: window.innerHeight, native: false };
    const feed = (event: KeyboardEvent) => {
      const before = state.open;
      state = reduceKeyboard(state, event);
      root.style.setProperty("--kb-inset", `${state.inset}px`);
      root.classList.toggle("kb-open", state.open);
      if (state.open !== before) window.dispatchEvent(new CustomEvent("korvane-keyboard", { detail: { open: state.open } }));
    };
    const onViewport = () => {
      const vv = window.visualViewport;
      feed({
        type: "viewport",
        layoutHeight: window.innerHeight,
        visualHeight: vv?.height ?? window.innerHeight,
        visualOffsetTop: vv?.offsetTop ?? 0,
        hasEditableFocus: isEditable(document.activeElement),
      });
    };
    const onOrientation = () =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          feed({ type: "orientation", layoutHeight: window.innerHeight });
          onViewport();
        }),
      );
    const onIme = (event: Event) => {
      const detail = (event as CustomEvent<{ open?: unknown; height?: number }>).detail;
      if (typeof detail?.open === "boolean") feed({ type: "native-ime", open: detail.open, height: detail.height });
    };
    window.visualViewport?.addEventListener("resize", onViewport);
    window.visualViewport?.addEventListener("scroll", onViewport);
    window.addEventListener("resize", onViewport);
    window.addEventListener("orientationchange", onOrientation);
    window.addEventListener("korvane-ime", onIme);
    return () => {
      window.visualViewport?.removeEventListener("resize", onViewport);
      window.visualViewport?.removeEventListener("scroll", onViewport);
      window.removeEventListener("resize", onViewport);
      window.removeEventListener("orientationchange", onOrientation);
      window.removeEventListener("korvane-ime", onIme);
      root.style.removeProperty("--kb-inset");
      root.classList.remove("kb-open");
      if (state.open) window.dispatchEvent(new CustomEvent("korvane-keyboard", { detail: { open: false } }));
    };
  }, [enabled]);
}
