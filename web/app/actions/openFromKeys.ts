import { askCaretInNote, dropHeldKeys, holdTypedKeys } from "../../editor/focus/newNoteCaret";
import { useNotesStore } from "../stores/notesStore";

/**
 * Opens a note chosen from the keyboard (the switcher, the palette, the next tab): the keys typed
 * while it opens go into it, where its caret was left (else at its end), never into the note left
 * behind.
 */
export async function openFromKeys(rel: string, open: () => Promise<boolean>): Promise<boolean> {
  const s = useNotesStore.getState();
  if (s.activeRel === rel || s.vault === null) return open();
  holdTypedKeys();
  askCaretInNote({ rel }, "kept");
  let opened = false;
  try {
    opened = await open();
  } finally {
    if (!opened) dropHeldKeys();
  }
  return opened;
}
