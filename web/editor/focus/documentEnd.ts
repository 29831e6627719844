import { Extension } from "@tiptap/core";
import { Selection } from "@tiptap/pm/state";
import { caretAfterLastBlock } from "../caretAtEnd";

// Ctrl+End goes to the end of the note. The browser's own move stops at the last line it can
// reach by text, which before a final table is the paragraph above it; after a table, a formula or
// a drawing the end is a new line below it (an empty line is never written to the file).

export const DocumentEnd = Extension.create({
  name: "documentEnd",

  addKeyboardShortcuts() {
    return {
      "Mod-End": ({ editor }) => {
        const { state, view } = editor;
        const last = state.doc.lastChild;
        const after = last && (last.isAtom || last.type.name === "table") ? caretAfterLastBlock(state.tr) : null;
        view.dispatch((after ?? state.tr.setSelection(Selection.atEnd(state.doc))).scrollIntoView());
        return true;
      },
    };
  },
});
