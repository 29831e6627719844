// Keys typed while the focus is on its way somewhere else. A shortcut that opens a field (the
// switcher, the palette, a search) or shows another note takes a moment to draw it; the keys
// pressed meanwhile would land in the note still focused, where a selected block is replaced by
// the first letter. A hold keeps every key from the page from the shortcut on and types them, in
// order, where they were meant to go once that place has the focus.
//
// A hold for a field ends when a text field or an editor other than the one focused at the start
// takes the focus. A hold for a note ends when that note's editor lets it go (`releaseHeldKeys`).
// A hold that finds no place within its time gives up and forgets its keys: typed into the note
// left behind they would change what the user did not mean to change.

export interface HeldKey {
  key: string;
  code: string;
  keyCode: number;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** Where held keys are typed: one key at a time, in order. */
export interface KeySink {
  /** Types one key; a returned promise holds the next key back until it settles. */
  typeKey(key: HeldKey): void | Promise<void>;
}

export type HoldKind = "field" | "note";

interface Hold {
  kind: HoldKind;
  keys: HeldKey[];
  /** The element that had the focus when the hold began: it is not where the keys go. */
  origin: Element | null;
  timer: ReturnType<typeof setTimeout>;
  typing: boolean;
}

const kFieldLimitMs = 2_000;
const kNoteLimitMs = 5_000;
const modifierKeys = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "OS", "Super", "Hyper", "Fn"]);

let hold: Hold | null = null;
let installedOn: Window | null = null;
// The events this module sends to the new place: they pass the hold's own listener.
const replayed = new WeakSet<Event>();
const resolvers: ((el: Element) => KeySink | null)[] = [];

/** Lets a kind of editable element (the rich editor) say how keys are typed into it. */
export function registerKeySink(resolve: (el: Element) => KeySink | null): void {
  resolvers.push(resolve);
}

export function isHoldingKeys(): boolean {
  return hold !== null;
}

/** The kind of the hold under way, or null. */
export function heldKind(): HoldKind | null {
  return hold?.kind ?? null;
}

/**
 * Starts holding the keys typed from now on. A hold already under way passes the keys it still
 * holds to this one: they were typed before it and go to the place it waits for.
 */
export function holdKeys(kind: HoldKind, win: Window = window): void {
  install(win);
  const keys = hold?.keys ?? [];
  if (hold) clearTimeout(hold.timer);
  const next: Hold = {
    kind,
    keys,
    origin: win.document.activeElement,
    typing: false,
    timer: setTimeout(() => {
      if (hold === next) end();
    }, kind === "field" ? kFieldLimitMs : kNoteLimitMs),
  };
  hold = next;
}

/**
 * Ends the hold and types what it holds into `target` (an element or a sink), or, with none, into
 * the element that has the focus now. Keys typed while they are being typed follow them.
 */
export function releaseHeldKeys(target?: Element | KeySink | null): void {
  const h = hold;
  if (!h || h.typing) return;
  const doc = installedOn?.document ?? document;
  const sink = target && "typeKey" in target ? target : sinkFor(target ?? doc.activeElement);
  if (!sink) return dropHeldKeys();
  h.typing = true;
  clearTimeout(h.timer);
  // Typed after the code that moved the focus has finished with it (a field selecting its text).
  setTimeout(() => void pump(h, sink), 0);
}

/** Ends the hold and forgets its keys. */
export function dropHeldKeys(): void {
  end();
}

/** The held keys as text ("\n" for Enter, Backspace applied), ending the hold: for a plain surface. */
export function takeHeldText(): string {
  let text = "";
  for (const k of hold?.keys ?? []) {
    if (isTextKey(k)) text += k.key;
    else if (k.key === "Enter" && !k.ctrlKey && !k.metaKey && !k.altKey) text += "\n";
    else if (k.key === "Backspace") text = [...text].slice(0, -1).join("");
  }
  end();
  return text;
}

/** A key that types its own character: one character, no Ctrl, Alt or Meta held with it. */
export function isTextKey(k: Pick<HeldKey, "key" | "ctrlKey" | "altKey" | "metaKey">): boolean {
  return [...k.key].length === 1 && !k.ctrlKey && !k.metaKey && !k.altKey;
}

/** A keydown event made from a held key, marked as typed by the hold. */
export function replayEvent(k: HeldKey): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { ...k, bubbles: true, cancelable: true, composed: true });
  replayed.add(event);
  return event;
}

function end(): void {
  if (hold) clearTimeout(hold.timer);
  hold = null;
}

async function pump(h: Hold, sink: KeySink): Promise<void> {
  // A new hold begun by one of these keys (Enter in the switcher opens a note) takes the rest.
  while (hold === h && h.keys.length > 0) {
    const key = h.keys.shift()!;
    try {
      await sink.typeKey(key);
    } catch (error) {
      console.error("A held key could not be typed:", error);
    }
  }
  if (hold === h) end();
}

function install(win: Window): void {
  if (installedOn === win) return;
  installedOn = win;
  win.addEventListener("keydown", onKeyDown, true);
  win.addEventListener("focusin", onFocusIn, true);
}

function onKeyDown(event: KeyboardEvent): void {
  if (!hold || replayed.has(event) || event.isComposing || modifierKeys.has(event.key)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  hold.keys.push({
    key: event.key,
    code: event.code,
    keyCode: event.keyCode,
    shiftKey: event.shiftKey,
    ctrlKey: event.ctrlKey,
    altKey: event.altKey,
    metaKey: event.metaKey,
  });
}

function onFocusIn(event: FocusEvent): void {
  const h = hold;
  const target = event.target as Element | null;
  if (!h || h.kind !== "field" || h.typing || !target || target === h.origin || !isEditable(target)) return;
  releaseHeldKeys(target);
}

function isEditable(el: Element): boolean {
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
  if (el instanceof HTMLInputElement) return /^(?:text|search|url|email|tel|password|)$/.test(el.type) && !el.readOnly && !el.disabled;
  return el instanceof HTMLElement && el.isContentEditable;
}

function sinkFor(el: Element | null): KeySink | null {
  if (!el) return null;
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return isEditable(el) ? fieldSink(el) : null;
  for (const resolve of resolvers) {
    const sink = resolve(el);
    if (sink) return sink;
  }
  return null;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Typing into a text field as the keys would: each key is offered to the field's own handlers
 * first (Enter choosing a row, Escape closing), and what they leave is done to the text. A task
 * passes between keys, so that what the field draws from its text is there for the next key.
 */
export function fieldSink(el: HTMLInputElement | HTMLTextAreaElement): KeySink {
  return {
    async typeKey(k) {
      if (!el.isConnected) return;
      const event = replayEvent(k);
      el.dispatchEvent(event);
      if (!event.defaultPrevented && el.isConnected) editField(el, k);
      await nextTask();
    },
  };
}

function editField(el: HTMLInputElement | HTMLTextAreaElement, k: HeldKey): void {
  const plain = !k.ctrlKey && !k.metaKey && !k.altKey;
  const start = el.selectionStart ?? el.value.length;
  const end = el.selectionEnd ?? start;
  if (isTextKey(k)) return insert(el, k.key);
  if (k.key === "Enter" && plain && el instanceof HTMLTextAreaElement) return insert(el, "\n");
  if ((k.key === "Backspace" || k.key === "Delete") && plain) {
    if (start === end) {
      const chars = [...(k.key === "Backspace" ? el.value.slice(0, start) : el.value.slice(end))];
      if (chars.length === 0) return;
      const width = (k.key === "Backspace" ? chars[chars.length - 1] : chars[0]).length;
      el.setSelectionRange(k.key === "Backspace" ? start - width : start, k.key === "Backspace" ? end : end + width);
    }
    return insert(el, "");
  }
  if ((k.key === "ArrowLeft" || k.key === "ArrowRight") && plain && !k.shiftKey) {
    const at = start === end ? Math.max(0, Math.min(el.value.length, start + (k.key === "ArrowLeft" ? -1 : 1))) : k.key === "ArrowLeft" ? start : end;
    el.setSelectionRange(at, at);
  } else if ((k.key === "Home" || k.key === "End") && plain && !k.shiftKey) {
    const at = k.key === "Home" ? 0 : el.value.length;
    el.setSelectionRange(at, at);
  }
}

/** Replaces the field's selection with `text` as typing does, so that the page hears an input. */
function insert(el: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const doc = el.ownerDocument;
  if (doc.activeElement === el && typeof doc.execCommand === "function") {
    const done = text === "" ? doc.execCommand("delete") : doc.execCommand("insertText", false, text);
    if (done) return;
  }
  el.setRangeText(text, el.selectionStart ?? el.value.length, el.selectionEnd ?? el.value.length, "end");
  el.dispatchEvent(new Event("input", { bubbles: true }));
}
