// A note just created is empty and named for the user to change later: what they type next
// belongs in its body. The creating code asks for the caret before the note opens; the editor
// made for that note takes the ask once, when its text is first loaded.

let asked: string | null = null;

export function askCaretInNewNote(rel: string): void {
  asked = rel;
}

/** True once for the note that was asked for; a later note clears an ask left unused. */
export function takeCaretAsk(rel: string): boolean {
  const mine = asked === rel;
  asked = null;
  return mine;
}

/**
 * Whether the caret may go into the editor now: not while something else on the page (a rename
 * field, a dialog's input) has taken the focus since the note was asked for.
 */
export function focusIsFree(doc: Document = document): boolean {
  const active = doc.activeElement as HTMLElement | null;
  if (!active || active === doc.body) return true;
  if (active.closest("[role=dialog]")) return false;
  return !(active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || active instanceof HTMLSelectElement);
}
