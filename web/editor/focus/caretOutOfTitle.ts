import { Selection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

// A note whose first heading repeats its name has that heading hidden while the caret is outside
// it: the note's header shows the name instead. A note opened and never clicked keeps its caret at
// the start, inside that hidden heading, so the keys typed once it takes the focus (coming back to
// it by Ctrl+Tab) would go into the title unseen. Such a caret goes to the first block shown.

/** Moves a selection lying in the hidden title heading to the first text place after it. */
export function caretOutOfHiddenTitle(view: EditorView): void {
  if ((view.dom as HTMLElement).getAttribute("data-duplicate-title") !== "true") return;
  const { doc, selection } = view.state;
  const first = doc.firstChild;
  if (!first || selection.to > first.nodeSize) return;
  const shown = Selection.findFrom(doc.resolve(first.nodeSize), 1, true);
  if (shown) view.dispatch(view.state.tr.setSelection(shown));
}
