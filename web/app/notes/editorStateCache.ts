import { isUnder, remapUnder } from "./noteText";

// Editor states of recently closed notes, so undo history and selection survive switching
// notes. A state comes back only for the very text it was saved with.

const limit = 8;
const entries = new Map<string, { text: string; state: unknown }>();

export const editorStateCache = {
  save(rel: string | null, text: string | null, state: unknown): void {
    if (!rel || text === null || text === undefined) return;
    entries.delete(rel);
    entries.set(rel, { text, state });
    while (entries.size > limit) entries.delete(entries.keys().next().value as string);
  },
  take(rel: string, text: string): unknown {
    const entry = entries.get(rel);
    entries.delete(rel);
    return entry && entry.text === text ? entry.state : undefined;
  },
  rename(from: string, to: string): void {
    for (const [rel, entry] of [...entries]) {
      if (!isUnder(rel, from)) continue;
      entries.delete(rel);
      entries.set(remapUnder(rel, from, to), entry);
    }
  },
  drop(rel: string): void {
    for (const key of [...entries.keys()]) if (isUnder(key, rel)) entries.delete(key);
  },
  clear: () => entries.clear(),
  size: () => entries.size,
};
