import type { Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

// After every change the view reads the browser's selection back, and reading it makes the
// browser lay the page out: for a long note being filled in, a cost that grows with each slice.
// A change that leaves the selection where it was and touches nothing drawn around it (blocks
// added after it) does not need that, since the selection on the page is still the editor's.

interface DomSelectionSync {
  sync(force?: boolean): void;
}

/**
 * Dispatches a transaction that keeps the selection without putting it back on the page, where
 * this view allows it; anything that moves the selection meanwhile is synced as usual.
 */
export function dispatchKeepingSelection(view: EditorView, tr: Transaction): void {
  const domSel = (view as unknown as { domSel?: DomSelectionSync }).domSel;
  const kept = view.state.selection;
  if (!domSel || typeof domSel.sync !== "function" || !tr.selection.eq(kept)) return view.dispatch(tr);
  const sync = domSel.sync;
  const own = Object.prototype.hasOwnProperty.call(domSel, "sync");
  domSel.sync = function (force?: boolean) {
    if (force || !view.state.selection.eq(kept)) sync.call(this, force);
  };
  try {
    view.dispatch(tr);
  } finally {
    if (own) domSel.sync = sync;
    else delete (domSel as Partial<DomSelectionSync>).sync;
  }
}
