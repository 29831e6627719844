import { create } from "zustand";
import { translate } from "../i18n/translate";
import { addToast, useInterfaceStore } from "./interfaceStore";
import {
  clampHomeCols,
  clampHomeHeight,
  clampLeftWidth,
  clampPrefsRect,
  clampRightWidth,
  clampSectionHeight,
  clampTextScale,
  clamp,
  defaultLayout,
  defaultPrefsPos,
  floatSection,
  layoutFromStored,
  layoutToStored,
  moveSection,
  pinNoteToHome,
  removeSection,
  renameNoteCards,
  resetHome,
  setSectionVisibility,
  type Layout,
  type PrefsPlacement,
  type Viewport,
} from "../model/layoutRules";
import type { Placement, Rect, SectionRecord } from "../model/sections";
import { defaultSections, noteCardId } from "../model/sections";

// Where every section sits, the panels' widths and states, and the settings window's place,
// kept in local storage and written whole after every change.

export const layoutKeyV2 = "quillmere_panel_layout_v2";
export const layoutKeyV1 = "quillmere_panel_layout_v1";

function viewport(): Viewport {
  return typeof window === "undefined" || !window.innerWidth
    ? { width: 1280, height: 800 }
    : { width: window.innerWidth, height: window.innerHeight };
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function loadLayout(view: Viewport = viewport()): Layout {
  const store = storage();
  if (!store) return defaultLayout(view);
  try {
    const v2 = store.getItem(layoutKeyV2);
    const v1 = v2 === null ? store.getItem(layoutKeyV1) : null;
    return layoutFromStored(v2 === null ? null : JSON.parse(v2), v1 === null ? null : JSON.parse(v1), view);
  } catch (error) {
    console.warn("Failed to load layout from storage:", error);
    return defaultLayout(view);
  }
}

function persist(layout: Layout): void {
  try {
    storage()?.setItem(layoutKeyV2, JSON.stringify(layoutToStored(layout)));
  } catch (error) {
    console.warn("Failed to persist layout:", error);
  }
}

interface Actions {
  toggleLeftPanel(): void;
  toggleRightPanel(): void;
  setLeftPanelOpen(open: boolean): void;
  setRightPanelOpen(open: boolean): void;
  toggleLeftPanelMinimized(): void;
  toggleRightPanelMinimized(): void;
  setLeftPanelMinimized(min: boolean): void;
  setRightPanelMinimized(min: boolean): void;
  setLeftPanelWidth(px: number): void;
  setRightPanelWidth(px: number): void;
  moveSection(id: string, placement: Placement, index?: number): void;
  dockSection(id: string, placement: Placement, index?: number): void;
  floatSection(id: string, rect?: Partial<Rect>): void;
  updateFloatingPos(id: string, rect: Partial<Rect>): void;
  setSectionHeight(id: string, px: number | null): void;
  toggleSectionCollapsed(id: string): void;
  setSectionVisibility(id: string, visible: boolean, side?: Placement): void;
  setHomeCols(id: string, cols: number | null): void;
  setHomeHeight(id: string, px: number | null): void;
  setHomeBox(id: string, box: { cols?: number; height?: number }): void;
  setHomeTextScale(id: string, scale: number | null): void;
  resetHome(): void;
  setHomeSnap(on: boolean): void;
  pinNoteToHome(path: string, index?: number): void;
  removeSection(id: string): void;
  renameNoteCard(from: string, to: string): void;
  snapshot(): SectionRecord[];
  restore(snapshot: SectionRecord[]): void;
  setPreferencesPlacement(placement: PrefsPlacement): void;
  updatePreferencesPos(rect: Partial<Rect>): void;
  resetLayout(): void;
}

export type LayoutStore = Layout & Actions;

export const useLayoutStore = create<LayoutStore>()((rawSet, get) => {
  const set = (patch: Partial<Layout> | ((s: Layout) => Partial<Layout>)) => {
    rawSet(patch);
    persist(get());
  };
  const editSection = (id: string, change: (s: SectionRecord) => SectionRecord) =>
    set((s) => ({ sections: s.sections.map((x) => (x.id === id ? change(x) : x)) }));

  return {
    ...loadLayout(),
    toggleLeftPanel: () => set((s) => ({ leftPanelOpen: !s.leftPanelOpen, leftPanelMinimized: false })),
    toggleRightPanel: () => set((s) => ({ rightPanelOpen: !s.rightPanelOpen, rightPanelMinimized: false })),
    setLeftPanelOpen: (leftPanelOpen) => set({ leftPanelOpen }),
    setRightPanelOpen: (rightPanelOpen) => set({ rightPanelOpen }),
    toggleLeftPanelMinimized: () => set((s) => ({ leftPanelMinimized: !s.leftPanelMinimized, leftPanelOpen: true })),
    toggleRightPanelMinimized: () => set((s) => ({ rightPanelMinimized: !s.rightPanelMinimized, rightPanelOpen: true })),
    setLeftPanelMinimized: (leftPanelMinimized) => set({ leftPanelMinimized, leftPanelOpen: true }),
    setRightPanelMinimized: (rightPanelMinimized) => set({ rightPanelMinimized, rightPanelOpen: true }),
    setLeftPanelWidth: (px) => set({ leftPanelWidth: clampLeftWidth(px) }),
    setRightPanelWidth: (px) => set({ rightPanelWidth: clampRightWidth(px) }),
    moveSection: (id, placement, index) => set((s) => ({ sections: moveSection(s.sections, id, placement, index, viewport()) })),
    dockSection(id, placement, index) {
      if (placement === "left") set({ leftPanelOpen: true, leftPanelMinimized: false });
      if (placement === "right") set({ rightPanelOpen: true, rightPanelMinimized: false });
      get().moveSection(id, placement, index);
    },
    floatSection: (id, rect) => set((s) => ({ sections: floatSection(s.sections, id, viewport(), rect) })),
    updateFloatingPos(id, rect) {
      const view = viewport();
      editSection(id, (s) => {
        const merged = { ...{ x: 260, y: 90, width: 340, height: 440 }, ...s.floatingPos, ...rect };
        return {
          ...s,
          floatingPos: {
            x: clamp(merged.x, 10, view.width - 60),
            y: clamp(merged.y, 34, view.height - 60),
            width: clamp(merged.width, 220, view.width - 40),
            height: clamp(merged.height, 140, view.height - 60),
          },
        };
      });
    },
    setSectionHeight: (id, px) =>
      editSection(id, ({ height: _h, ...s }) => (px === null ? s : { ...s, height: clampSectionHeight(px) })),
    toggleSectionCollapsed: (id) => editSection(id, (s) => ({ ...s, collapsed: !s.collapsed })),
    setSectionVisibility: (id, visible, side) =>
      set((s) => ({ sections: setSectionVisibility(s.sections, id, visible, side) })),
    setHomeCols: (id, cols) =>
      editSection(id, ({ homeCols: _c, ...s }) => (cols === null ? s : { ...s, homeCols: clampHomeCols(cols) })),
    setHomeHeight: (id, px) =>
      editSection(id, ({ homeHeight: _h, ...s }) => (px === null ? s : { ...s, homeHeight: clampHomeHeight(px) })),
    setHomeBox: (id, box) =>
      editSection(id, (s) => ({
        ...s,
        ...(box.cols !== undefined ? { homeCols: clampHomeCols(box.cols) } : {}),
        ...(box.height !== undefined ? { homeHeight: clampHomeHeight(box.height) } : {}),
      })),
    setHomeTextScale: (id, scale) =>
      editSection(id, ({ homeTextScale: _t, ...s }) =>
        scale === null || Math.abs(scale - 1) < 0.001 ? s : { ...s, homeTextScale: clampTextScale(scale) },
      ),
    resetHome: () => set((s) => ({ sections: resetHome(s.sections) })),
    setHomeSnap: (homeSnap) => set({ homeSnap }),
    pinNoteToHome: (path, index) => set((s) => ({ sections: pinNoteToHome(s.sections, path, index) })),
    removeSection: (id) => set((s) => ({ sections: removeSection(s.sections, id) })),
    renameNoteCard: (from, to) => set((s) => ({ sections: renameNoteCards(s.sections, from, to) })),
    snapshot: () => get().sections.map((s) => ({ ...s })),
    restore: (snapshot) => set({ sections: snapshot.map((s) => ({ ...s })) }),
    setPreferencesPlacement: (preferencesPlacement) => set({ preferencesPlacement }),
    updatePreferencesPos: (rect) => set((s) => ({ preferencesPos: clampPrefsRect({ ...s.preferencesPos, ...rect }, viewport()) })),
    resetLayout: () =>
      set({
        leftPanelOpen: true,
        leftPanelMinimized: false,
        leftPanelWidth: 260,
        rightPanelOpen: true,
        rightPanelMinimized: false,
        rightPanelWidth: 280,
        sections: defaultSections(),
        preferencesPlacement: "tab",
        preferencesPos: clampPrefsRect(defaultPrefsPos, viewport()),
      }),
  };
});

/** Applies a layout change with a toast whose "Undo" puts the sections back. */
export function undoableLayoutChange(message: string, change: () => void): void {
  const before = useLayoutStore.getState().snapshot();
  change();
  addToast({
    title: message,
    durationMs: 7_000,
    action: { label: translate("common.undo"), onClick: () => useLayoutStore.getState().restore(before) },
  });
}

/** Takes a note's card off Home from a menu, with the undo every layout change offers. */
export function removeNoteCardWithUndo(rel: string, message = translate("home.selectNote.cardRemoved")): void {
  undoableLayoutChange(message, () => useLayoutStore.getState().removeSection(noteCardId(rel)));
}

export function confirmResetHome(): void {
  useInterfaceStore.getState().setConfirm({
    title: translate("dialogs.resetHomeTitle"),
    body: translate("dialogs.resetHomeBody"),
    confirmLabel: translate("dialogs.resetHomeConfirm"),
    onConfirm: () => undoableLayoutChange(translate("toasts.home.homeReset"), () => useLayoutStore.getState().resetHome()),
  });
}
