// From this many top-level blocks on, a note is drawn as a long note (see editor.css): the
// browser lays out only the blocks near the view.
export const kLongNoteBlocks = 1000;

/** Marks the editor's element as holding a long note, or not, by its count of top-level blocks. */
export function markLongNote(dom: HTMLElement, blocks: number): void {
  dom.classList.toggle("qm-prose--long", blocks >= kLongNoteBlocks);
}
