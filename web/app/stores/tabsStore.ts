import { create } from "zustand";
import { isUnder, remapUnder } from "../notes/noteText";

// The open tabs of the main pane and the split view's secondary tab: the part the notes store
// and the navigation history rely on. Opening a tab is delegated to the note opener, which the
// notes store registers, so this store holds no reference to it.

interface State {
  tabs: string[];
  activeTab: string | null;
  secondaryTab: string | null;
  splitActive: boolean;
}

interface Actions {
  openTab(rel: string, pane?: "primary" | "secondary"): Promise<boolean>;
  addTab(rel: string): void;
  removeTab(rel: string): void;
  removeTabsUnder(rel: string): void;
  renameTab(from: string, to: string): void;
  restore(tabs: string[], activeTab: string | null): void;
  setSecondaryTab(rel: string | null): void;
  reset(): void;
}

let opener: (rel: string) => Promise<boolean> = async () => false;

export function registerTabOpener(open: (rel: string) => Promise<boolean>): void {
  opener = open;
}

const initial: State = { tabs: [], activeTab: null, secondaryTab: null, splitActive: false };

export const useTabsStore = create<State & Actions>()((set, get) => ({
  ...initial,
  async openTab(rel, pane = "primary") {
    if (pane === "secondary") {
      set({ secondaryTab: rel, splitActive: true });
      return true;
    }
    return opener(rel);
  },
  addTab: (rel) =>
    set((s) => ({ tabs: s.tabs.includes(rel) ? s.tabs : [...s.tabs, rel], activeTab: rel })),
  removeTab: (rel) =>
    set((s) => ({
      tabs: s.tabs.filter((t) => t !== rel),
      activeTab: s.activeTab === rel ? null : s.activeTab,
      secondaryTab: s.secondaryTab === rel ? null : s.secondaryTab,
    })),
  removeTabsUnder: (rel) =>
    set((s) => ({
      tabs: s.tabs.filter((t) => !isUnder(t, rel)),
      activeTab: s.activeTab && isUnder(s.activeTab, rel) ? null : s.activeTab,
      secondaryTab: s.secondaryTab && isUnder(s.secondaryTab, rel) ? null : s.secondaryTab,
    })),
  renameTab: (from, to) =>
    set((s) => ({
      tabs: [...new Set(s.tabs.map((t) => remapUnder(t, from, to)))],
      activeTab: s.activeTab && remapUnder(s.activeTab, from, to),
      secondaryTab: s.secondaryTab && remapUnder(s.secondaryTab, from, to),
    })),
  restore: (tabs, activeTab) => set({ tabs: [...tabs], activeTab }),
  setSecondaryTab: (secondaryTab) => set({ secondaryTab, splitActive: secondaryTab !== null && get().splitActive }),
  reset: () => set(initial),
}));
