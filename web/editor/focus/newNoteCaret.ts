// A note just created is empty and named for the user to change later: what they type next
// belongs in its body. The creating code asks for the caret before the note opens; the editor
// made for that note takes the ask once, when its text is first loaded.
//
// Creating and opening take a moment. Keys typed meanwhile would land in the note that still has
// the focus, so an ask may also hold them back: they are kept and typed into the new note.

let asked: string | null = null;
let held = "";
let stopHolding: (() => void) | null = null;

// Holding gives up after this long, so a note that never opens cannot swallow the keyboard.
const kHoldLimitMs = 5_000;

function isField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  if (el.closest("[role=dialog]")) return true;
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

/**
 * Starts keeping what is typed, before a new note is made; the editor of the note asked for takes
 * it with `takeHeldKeys`, and `dropHeldKeys` ends it when no note opens.
 */
export function holdTypedKeys(win: Window = window): void {
  stopHolding?.();
  held = "";
  const onKey = (e: KeyboardEvent) => {
    if (e.isComposing || e.ctrlKey || e.metaKey || e.altKey || isField(e.target)) return;
    if (e.key.length === 1) held += e.key;
    else if (e.key === "Enter") held += "\n";
    else if (e.key === "Backspace" && held) held = held.slice(0, -1);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  win.addEventListener("keydown", onKey, true);
  const timer = win.setTimeout(() => stop(), kHoldLimitMs);
  const stop = () => {
    win.removeEventListener("keydown", onKey, true);
    win.clearTimeout(timer);
    if (stopHolding === stop) stopHolding = null;
  };
  stopHolding = stop;
}

/** Asks for the caret in the note `rel` once it opens. */
export function askCaretInNewNote(rel: string): void {
  asked = rel;
}

/** True once for the note that was asked for; a later note clears an ask left unused. */
export function takeCaretAsk(rel: string): boolean {
  const mine = asked === rel;
  asked = null;
  if (!mine) dropHeldKeys();
  return mine;
}

/** Stops holding keys and answers what was typed meanwhile ("\n" for Enter). */
export function takeHeldKeys(): string {
  stopHolding?.();
  const text = held;
  held = "";
  return text;
}

/** Forgets an ask and the keys held for it, when the note it was for will not open. */
export function dropHeldKeys(): void {
  stopHolding?.();
  held = "";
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
