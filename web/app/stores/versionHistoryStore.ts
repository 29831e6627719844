import { create } from "zustand";
import { commands } from "../core/commands";
import type { z } from "../core/zod";
import type { HistoryEntry } from "../core/records";
import { useInterfaceStore } from "./interfaceStore";

// The version list of the note in the editor, for the history panel. A later request makes an
// earlier answer void.

type Entry = z.infer<typeof HistoryEntry>;

interface State {
  entries: Entry[];
  activeRel: string | null;
  loading: boolean;
}

interface Actions {
  loadHistory(rel: string): Promise<void>;
  pushHistory(rel: string, content: string, options?: { seal?: boolean }): Promise<boolean>;
  clear(): void;
}

let request = 0;

export const useVersionHistoryStore = create<State & Actions>()((set, get) => ({
  entries: [],
  activeRel: null,
  loading: false,
  async loadHistory(rel) {
    const mine = ++request;
    set({ loading: true, activeRel: rel });
    const entries = await commands.historyLoad(rel).catch(() => [] as Entry[]);
    if (mine === request) set({ entries, loading: false });
  },
  async pushHistory(rel, content, options = {}) {
    try {
      await commands.historyPush(rel, content, options.seal ?? false);
      if (get().activeRel === rel && useInterfaceStore.getState().historyOpen) {
        const entries = await commands.historyLoad(rel).catch(() => null);
        if (entries && get().activeRel === rel) set({ entries });
      }
      return true;
    } catch (error) {
      console.error("Failed to push history snapshot:", error);
      return false;
    }
  },
  clear: () => {
    request++;
    set({ entries: [], activeRel: null, loading: false });
  },
}));
