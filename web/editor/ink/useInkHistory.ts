import { useCallback, type Dispatch, type SetStateAction } from "react";
import type { InkDocument } from "./inkDocument";
import { currentDocument, historyBounds, moveHistory, pushHistory, type InkHistory } from "./inkHistory";

/**
 * The undo steps of a drawing view whose state holds its history: a commit records a new
 * document, undo and redo move through the list; each writes the document it lands on, and
 * `settled` runs after every change (a view drops its live sizes there).
 */
export function useInkHistory<View extends { history: InkHistory }>(
  view: View,
  setView: Dispatch<SetStateAction<View>>,
  write: (document: InkDocument) => void,
  settled?: () => void,
) {
  const commit = useCallback(
    (next: InkDocument) => {
      setView((v) => ({ ...v, history: pushHistory(v.history, next) }));
      settled?.();
      write(next);
    },
    [setView, settled, write],
  );

  const step = (delta: -1 | 1) => {
    const history = moveHistory(view.history, delta);
    if (history === view.history) return;
    setView({ ...view, history });
    settled?.();
    write(currentDocument(history));
  };

  return { commit, step, ...historyBounds(view.history) };
}
