import { create } from "zustand";
import { commands } from "../core/commands";
import type { z } from "../core/zod";
import type { HistoryEntry } from "../core/records";
import { useInterfaceStore } from "./interfaceStore";

// The history panel's list of saved versions for the current note. Only the newest request's
// answer is kept, so switching notes quickly never shows another note's versions.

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

// The text of each note as it was last read from the disk, until a save of it is recorded: the
// first save then keeps that text as a snapshot of its own, so the version from before the
// first edit can be restored. A few hundred notes read but never edited are forgotten, oldest
// first.
const diskTexts = new Map<string, string>();
const kDiskTextLimit = 200;

export function rememberDiskText(rel: string, text: string): void {
  diskTexts.delete(rel);
  diskTexts.set(rel, text);
  while (diskTexts.size > kDiskTextLimit) diskTexts.delete(diskTexts.keys().next().value as string);
}

// Pushes run one after another, so a later save's snapshot never lands before an earlier one.
let pushes: Promise<unknown> = Promise.resolve();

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
    const seal = options.seal ?? false;
    const before = diskTexts.get(rel);
    diskTexts.delete(rel);
    const push = async () => {
      // Sealed, so that the save's own snapshot is added beside it rather than written over it.
      if (before !== undefined && before !== content && before.trim() !== "") await commands.historyPush(rel, before, true);
      await commands.historyPush(rel, content, seal);
    };
    const run = pushes.then(push, push);
    pushes = run.catch(() => undefined);
    try {
      await run;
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
