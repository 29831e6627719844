import { createStore } from "zustand/vanilla";
import { defaultFindOptions, type FindOptions } from "./pattern";

// The find bar's state belongs to the whole window (it survives switching notes); the
// application's interface store holds it and hands it to the editor through the host. This
// shape is what the bar reads and calls; a store of its own stands in until the host is set.

export interface FindBarState {
  findOpen: boolean;
  findReplaceOpen: boolean;
  /** Changes on every request to open, also while already open. */
  findTick: number;
  findQuery: string;
  findOptions: FindOptions;
  openFind(options?: { replace?: boolean; query?: string }): void;
  closeFind(): void;
  setFindQuery(query: string): void;
  setFindOptions(options: Partial<FindOptions>): void;
  setFindReplaceOpen(open: boolean): void;
}

export interface FindStoreLike {
  getState(): FindBarState;
  subscribe(listener: () => void): () => void;
}

type FindFields = Omit<FindBarState, FindActionName>;
type FindActionName = "openFind" | "closeFind" | "setFindQuery" | "setFindOptions" | "setFindReplaceOpen";
type FindSet = (update: Partial<FindFields> | ((state: FindFields) => Partial<FindFields>)) => void;

/** The bar's operations over a store's `set`: the interface store and the stand-in share them. */
export function findBarActions(set: FindSet): Pick<FindBarState, FindActionName> {
  return {
    openFind: ({ replace, query } = {}) =>
      set((s) => ({
        findOpen: true,
        findReplaceOpen: replace ? true : s.findOpen ? s.findReplaceOpen : false,
        findQuery: query ?? s.findQuery,
        findTick: s.findTick + 1,
      })),
    closeFind: () => set({ findOpen: false }),
    setFindQuery: (findQuery) => set({ findQuery }),
    setFindOptions: (options) => set((s) => ({ findOptions: { ...s.findOptions, ...options } })),
    setFindReplaceOpen: (findReplaceOpen) => set({ findReplaceOpen }),
  };
}

export function createFindStore(): FindStoreLike {
  return createStore<FindBarState>()((set) => ({
    findOpen: false,
    findReplaceOpen: false,
    findTick: 0,
    findQuery: "",
    findOptions: { ...defaultFindOptions },
    ...findBarActions(set),
  }));
}
