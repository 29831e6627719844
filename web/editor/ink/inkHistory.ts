import type { InkDocument } from "./inkDocument";

// A view's own undo list of whole documents; a commit drops what lay after the current entry.
export interface InkHistory {
  entries: InkDocument[];
  index: number;
}

export const startHistory = (document: InkDocument): InkHistory => ({ entries: [document], index: 0 });

export const currentDocument = (h: InkHistory) => h.entries[h.index];

export function pushHistory(h: InkHistory, document: InkDocument): InkHistory {
  return { entries: [...h.entries.slice(0, h.index + 1), document], index: h.index + 1 };
}

export function moveHistory(h: InkHistory, step: -1 | 1): InkHistory {
  const index = Math.min(h.entries.length - 1, Math.max(0, h.index + step));
  return index === h.index ? h : { ...h, index };
}

export const historyBounds = (h: InkHistory) => ({ canUndo: h.index > 0, canRedo: h.index < h.entries.length - 1 });
