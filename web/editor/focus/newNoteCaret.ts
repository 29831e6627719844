import type { Editor } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Selection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { dropHeldKeys as dropHeld, holdKeys, isTextKey, registerKeySink, releaseHeldKeys, replayEvent, type KeySink } from "../../app/ui/heldKeys";

// A note opened from the keyboard (a new note, today's note, one chosen in the switcher, the next
// tab, a note just renamed) is where the user types next. The code that opens it asks for the
// caret before the note opens; the editor made for that note takes the ask once, when its text is
// first loaded, puts the caret in it and lets go of the keys typed meanwhile, which the ask's
// hold kept from the note open before.

/** Where the caret goes: the end of the note, or where it was left in this note (else its end). */
export type CaretPlace = "end" | "kept";

interface Ask {
  /** The note asked for; null for whichever note opens next other than `notRel`. */
  rel: string | null;
  notRel: string | null;
  place: CaretPlace;
}

let asked: Ask | null = null;

/** Starts keeping what is typed, before a note is opened; its editor lets the keys go. */
export function holdTypedKeys(win: Window = window): void {
  holdKeys("note", win);
}

/** Asks for the caret at the end of the new note `rel` once it opens. */
export function askCaretInNewNote(rel: string): void {
  asked = { rel, notRel: null, place: "end" };
}

/** Asks for the caret in the note `rel` (or the next note other than `notRel`) once it opens. */
export function askCaretInNote(target: { rel?: string; notRel?: string }, place: CaretPlace): void {
  asked = { rel: target.rel ?? null, notRel: target.notRel ?? null, place };
}

/**
 * Where the caret goes in the note `rel`, once, when it was asked for; null otherwise. A later
 * note clears an ask left unused, and the keys held for it are forgotten.
 */
export function takeCaretAsk(rel: string): CaretPlace | null {
  const ask = asked;
  if (ask === null) return null;
  asked = null;
  const mine = ask.rel === null ? ask.notRel !== rel : ask.rel === rel;
  if (!mine) {
    dropHeldKeys();
    return null;
  }
  return ask.place;
}

/** Forgets an ask and the keys held for it, when the note it was for will not open. */
export function dropHeldKeys(): void {
  asked = null;
  dropHeld();
}

/** Lets the held keys go into the editor, which has the focus by now. */
export function releaseHeldKeysInto(editor: Editor): void {
  releaseHeldKeys(editorKeySink(editor));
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

/**
 * Typing into the rich editor as keys do: the key goes to the editor's key handling first (Enter
 * splits a block or a list item, Backspace joins, a shortcut runs), and a character key nothing
 * took is typed as text, through the input rules, as typing would.
 */
export function editorKeySink(editor: Editor): KeySink {
  return {
    typeKey(k) {
      if (editor.isDestroyed) return;
      const event = replayEvent(k);
      editor.view.dom.dispatchEvent(event);
      if (!event.defaultPrevented && isTextKey(k) && !editor.isDestroyed) typeCharacter(editor.view, k.key);
    },
  };
}

export function typeCharacter(view: EditorView, ch: string): void {
  const { from, to } = view.state.selection;
  const insert = () => view.state.tr.insertText(ch, from, to);
  const handled = view.someProp("handleTextInput", (f) => f(view, from, to, ch, insert));
  if (!handled) view.dispatch(insert());
}

// Keys held for a field that end up in the rich editor (back from the Markdown source) go in the same way.
registerKeySink((el) => {
  const dom = el.closest?.(".ProseMirror") as (HTMLElement & { editor?: Editor }) | null;
  return dom?.editor && !dom.editor.isDestroyed ? editorKeySink(dom.editor) : null;
});

/**
 * Puts the caret asked for (at the note's end, or where the editor already has it) and the focus
 * in the editor at once, then lets the held keys go into it: a key typed after them follows the
 * focus, into this note.
 */
export function putAskedCaret(editor: Editor, atEnd: boolean): void {
  const run = () => {
    if (editor.isDestroyed || !focusIsFree()) return dropHeldKeys();
    const { view } = editor;
    // Inside the last text block, not after it: a note ending in a list keeps its last item, and
    // one ending in a formula is not replaced by the first key.
    if (atEnd) view.dispatch(view.state.tr.setSelection(lastTextPlace(view.state.doc)).scrollIntoView());
    view.focus();
    releaseHeldKeysInto(editor);
  };
  if (editor.view.dom.isConnected) run();
  else requestAnimationFrame(run);
}

const lastTextPlace = (doc: PmNode) => Selection.findFrom(doc.resolve(doc.content.size), -1, true) ?? Selection.atStart(doc);
