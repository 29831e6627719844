import { create } from "zustand";
import { isUnder, remapUnder } from "../model/noteText";

// Back and forward through the notes visited. Stepping skips notes the index no longer holds.

export const navigationLimit = 100;

interface State {
  entries: string[];
  index: number;
}

export interface NavigationDeps {
  /** Whether the index knows the note; undefined while the index holds no notes. */
  exists(rel: string): boolean | undefined;
  open(rel: string): Promise<unknown>;
  activeRel(): string | null;
}

interface Actions {
  visit(rel: string): void;
  back(): Promise<boolean>;
  forward(): Promise<boolean>;
  remap(from: string, to: string): void;
  forget(rel: string): void;
  restore(entries: string[], index: number): void;
  reset(): void;
}

let stepping = false;
let deps: NavigationDeps = { exists: () => undefined, open: async () => false, activeRel: () => null };

export function registerNavigationDeps(next: NavigationDeps): void {
  deps = next;
}

export const canGoBack = (s: State) => s.index > 0;
export const canGoForward = (s: State) => s.index >= 0 && s.index < s.entries.length - 1;

export const useNavigationStore = create<State & Actions>()((set, get) => {
  async function step(direction: -1 | 1): Promise<boolean> {
    const { entries, index } = get();
    let at = index + direction;
    while (at >= 0 && at < entries.length && deps.exists(entries[at]) === false) at += direction;
    if (at < 0 || at >= entries.length) return false;
    const rel = entries[at];
    stepping = true;
    try {
      await deps.open(rel);
    } finally {
      stepping = false;
    }
    if (deps.activeRel() !== rel) return false;
    set({ index: at });
    return true;
  }

  return {
    entries: [],
    index: -1,
    visit(rel) {
      const { entries, index } = get();
      if (stepping || entries[index] === rel) return;
      const next = [...entries.slice(0, index + 1), rel].slice(-navigationLimit);
      set({ entries: next, index: next.length - 1 });
    },
    back: () => step(-1),
    forward: () => step(1),
    remap: (from, to) => set((s) => ({ entries: s.entries.map((e) => remapUnder(e, from, to)) })),
    forget(rel) {
      const { entries, index } = get();
      const kept: string[] = [];
      const origin: number[] = [];
      entries.forEach((entry, at) => {
        if (isUnder(entry, rel)) return;
        // Dropping an entry can leave two equal neighbours; keep one of them.
        if (kept.length > 0 && kept[kept.length - 1] === entry) {
          origin[origin.length - 1] = at;
          return;
        }
        kept.push(entry);
        origin.push(at);
      });
      const current = entries[index];
      let nextIndex: number;
      if (current !== undefined && !isUnder(current, rel)) {
        nextIndex = kept.lastIndexOf(current);
      } else {
        nextIndex = -1;
        for (let k = 0; k < kept.length; k++) if (origin[k] <= index) nextIndex = k;
        if (nextIndex < 0 && kept.length > 0) nextIndex = 0;
      }
      set({ entries: kept, index: nextIndex });
    },
    restore: (entries, index) => set({ entries: [...entries], index }),
    reset: () => set({ entries: [], index: -1 }),
  };
});
