import { create } from "zustand";
import { isUnder, remapUnder } from "../model/noteText";

// The open tabs of the main pane, the note of the split pane and the split's width. The note
// operations (open, close, flush) belong to the notes modules, which register them here, so this
// store never imports them and its closing rules can be tested against plain functions.

export type Pane = "primary" | "secondary";

export interface TabDeps {
  /** Opens a note in the main pane; on success it has called `addTab`. */
  openNote(rel: string): Promise<boolean>;
  /** Closes the main pane's note; on success it has removed its tab. */
  closeNote(): Promise<boolean>;
  /** Saves every open note, the split pane's included. */
  flushAll(): Promise<boolean>;
  /** The note in the main pane. */
  activeNote(): string | null;
  leavePreferencesTab(): void;
  warn(title: string, description: string): void;
}

interface State {
  tabs: string[];
  activeTab: string | null;
  splitActive: boolean;
  splitRatio: number;
  secondaryTab: string | null;
}

interface Actions {
  addTab(rel: string, pane?: Pane): void;
  openTab(rel: string, pane?: Pane): Promise<boolean>;
  closeTab(rel: string, pane?: Pane): Promise<boolean>;
  closeOtherTabs(rel: string): Promise<boolean>;
  closeTabsToRight(rel: string): Promise<boolean>;
  reorderTabs(dragged: string, target: string): void;
  toggleSplit(): void;
  setSplitActive(active: boolean): void;
  setSplitRatio(ratio: number): void;
  setSecondaryTab(rel: string | null): void;
  cycleTab(step: 1 | -1): Promise<boolean>;
  removeTabPath(path: string): void;
  renameTabPath(from: string, to: string): void;
  restoreTabs(tabs: string[], activeTab: string | null): void;
  reset(): void;
  /** Drops exactly one tab (a note that failed to open, or was closed). */
  removeTab(rel: string): void;
  /** The names the notes modules use. */
  removeTabsUnder(rel: string): void;
  renameTab(from: string, to: string): void;
  restore(tabs: string[], activeTab: string | null): void;
}

export const minSplitRatio = 0.2;
export const maxSplitRatio = 0.8;
export const rememberedTabsLimit = 40;

export const clampSplitRatio = (ratio: number) =>
  Number.isFinite(ratio) ? Math.min(maxSplitRatio, Math.max(minSplitRatio, ratio)) : 0.5;

const texts = {
  alreadyOpenTitle: "Already open in the main pane",
  alreadyOpenBody: "A note can only be edited in one pane at a time.",
  splitUnsavedTitle: "The split note has unsaved changes",
  splitUnsavedBody: "Resolve the warning in that pane before closing it.",
};

export type TabText = keyof typeof texts;
let text = (key: TabText) => texts[key];

/** The interface puts its translated words in; the English ones stand until it does. */
export function setTabTextSource(source: (key: TabText) => string): void {
  text = source;
}

let deps: TabDeps = {
  openNote: async () => false,
  closeNote: async () => true,
  flushAll: async () => true,
  activeNote: () => null,
  leavePreferencesTab: () => undefined,
  warn: () => undefined,
};

export function registerTabDeps(next: Partial<TabDeps>): void {
  deps = { ...deps, ...next };
}

const initial: State = { tabs: [], activeTab: null, splitActive: false, splitRatio: 0.5, secondaryTab: null };

export const useTabsStore = create<State & Actions>()((set, get) => {
  /** Saves the split pane before its note leaves it; false (with the warning) when it could not. */
  const flushSplit = async (): Promise<boolean> => {
    if (await deps.flushAll()) return true;
    deps.warn(text("splitUnsavedTitle"), text("splitUnsavedBody"));
    return false;
  };
  const remove = (rel: string) =>
    set((s) => ({
      tabs: s.tabs.filter((t) => t !== rel),
      activeTab: s.activeTab === rel ? null : s.activeTab,
      secondaryTab: s.secondaryTab === rel ? null : s.secondaryTab,
    }));

  return {
    ...initial,

    addTab: (rel, pane = "primary") =>
      set((s) => ({
        tabs: s.tabs.includes(rel) ? s.tabs : [...s.tabs, rel],
        ...(pane === "primary" ? { activeTab: rel } : { secondaryTab: rel }),
      })),

    async openTab(rel, pane = "primary") {
      if (pane === "secondary") {
        if (deps.activeNote() === rel) {
          deps.warn(text("alreadyOpenTitle"), text("alreadyOpenBody"));
          return false;
        }
        get().addTab(rel, "secondary");
        return true;
      }
      deps.leavePreferencesTab();
      if (get().activeTab === rel && deps.activeNote() === rel) return true;
      return deps.openNote(rel);
    },

    async closeTab(rel, pane) {
      const s = get();
      if (pane === "secondary" || (s.secondaryTab === rel && pane !== "primary")) {
        if (!(await flushSplit())) return false;
        if (get().secondaryTab === rel) set({ secondaryTab: null });
        return true;
      }
      const at = s.tabs.indexOf(rel);
      if (at < 0) return true;
      if (s.activeTab === rel) {
        const rest = s.tabs.filter((t) => t !== rel);
        if (rest.length > 0) {
          const next = rest[Math.min(at, rest.length - 1)];
          if (!(await deps.openNote(next))) return false;
          set((now) => ({ tabs: now.tabs.filter((t) => t !== rel), activeTab: next }));
          return true;
        }
        if (!(await deps.closeNote())) return false;
        set({ tabs: [], activeTab: null });
        return true;
      }
      if (s.secondaryTab === rel) {
        if (!(await flushSplit())) return false;
        set({ secondaryTab: null });
      }
      set((now) => ({ tabs: now.tabs.filter((t) => t !== rel) }));
      return true;
    },

    async closeOtherTabs(rel) {
      const s = get();
      if (s.secondaryTab !== null && s.secondaryTab !== rel) {
        if (!(await flushSplit())) return false;
        set({ secondaryTab: null });
      }
      if (get().activeTab !== rel && !(await deps.openNote(rel))) return false;
      set({ tabs: [rel], activeTab: rel });
      return true;
    },

    async closeTabsToRight(rel) {
      const s = get();
      const at = s.tabs.indexOf(rel);
      if (at < 0) return true;
      const kept = s.tabs.slice(0, at + 1);
      if (s.activeTab === null || !kept.includes(s.activeTab)) {
        if (!(await deps.openNote(rel))) return false;
        set({ activeTab: rel });
      }
      set({ tabs: kept });
      return true;
    },

    reorderTabs(dragged, target) {
      const { tabs } = get();
      const from = tabs.indexOf(dragged);
      const to = tabs.indexOf(target);
      if (from < 0 || to < 0 || from === to) return;
      const next = [...tabs];
      next.splice(from, 1);
      next.splice(to, 0, dragged);
      set({ tabs: next });
    },

    toggleSplit() {
      const s = get();
      if (s.splitActive) return set({ splitActive: false });
      const fallback = s.tabs.find((t) => t !== s.activeTab) ?? null;
      set({ splitActive: true, secondaryTab: s.secondaryTab ?? fallback });
    },
    setSplitActive: (splitActive) => set({ splitActive }),
    setSplitRatio: (ratio) => set({ splitRatio: clampSplitRatio(ratio) }),
    setSecondaryTab(rel) {
      if (rel === null) return set({ secondaryTab: null });
      get().addTab(rel, "secondary");
    },

    async cycleTab(step) {
      const { tabs, activeTab } = get();
      if (tabs.length < 2 || activeTab === null) return false;
      const at = tabs.indexOf(activeTab);
      const next = tabs[(at + step + tabs.length) % tabs.length];
      return get().openTab(next);
    },

    removeTabPath(path) {
      set((s) => {
        const tabs = s.tabs.filter((t) => !isUnder(t, path));
        const activeGone = s.activeTab !== null && isUnder(s.activeTab, path);
        return {
          tabs,
          activeTab: activeGone ? (tabs[0] ?? null) : s.activeTab,
          secondaryTab: s.secondaryTab !== null && isUnder(s.secondaryTab, path) ? null : s.secondaryTab,
        };
      });
    },
    renameTabPath: (from, to) =>
      set((s) => ({
        tabs: [...new Set(s.tabs.map((t) => remapUnder(t, from, to)))],
        activeTab: s.activeTab && remapUnder(s.activeTab, from, to),
        secondaryTab: s.secondaryTab && remapUnder(s.secondaryTab, from, to),
      })),
    restoreTabs: (tabs, activeTab) => set({ tabs: [...tabs], activeTab }),
    reset: () => set((s) => ({ ...initial, splitRatio: s.splitRatio })),

    removeTab: remove,
    removeTabsUnder(rel) {
      // The notes modules clear the main pane themselves when its note goes.
      set((s) => ({
        tabs: s.tabs.filter((t) => !isUnder(t, rel)),
        activeTab: s.activeTab && isUnder(s.activeTab, rel) ? null : s.activeTab,
        secondaryTab: s.secondaryTab && isUnder(s.secondaryTab, rel) ? null : s.secondaryTab,
      }));
    },
    renameTab: (from, to) => get().renameTabPath(from, to),
    restore: (tabs, activeTab) => get().restoreTabs(tabs, activeTab),
  };
});
