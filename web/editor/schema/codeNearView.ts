import type { EditorView } from "@tiptap/pm/view";
import { highlightCodeAt } from "./codeHighlight";

// Highlighting a code block splits its text into an element per token, and in a long note those
// make a large share of the page's elements, which every full collection of the garbage walks. So
// a block's code is highlighted once the view comes within a few screens of it, and stays so; the
// blocks the view never came near keep their plain text, which looks the same but for the colours.

/** How far beyond the view, in views, a code block counts as near it. */
const kAheadViews = 2;

/**
 * The least time between two highlights of blocks come near: each is a transaction of the whole
 * editor, which a fast scroll through a long note would otherwise ask for at every frame.
 */
const kGapMs = 100;

/** Frames a block waits for its editor to be on the page before it is watched against the window. */
const kFramesToPlace = 60;

interface Watched {
  view: () => EditorView | undefined;
  pos: () => number | undefined;
  observer?: IntersectionObserver;
  frames: number;
}

const watched = new Map<Element, Watched>();
// The blocks that have come near the view: their highlight is asked for again whenever the
// editor draws them without it (after a change that replaced the whole block, say).
const cameNear = new WeakSet<Element>();
// One watch per scrolling element, and one for the window.
const observers = new WeakMap<Element, IntersectionObserver>();
let windowObserver: IntersectionObserver | null = null;
const scrollers = new WeakMap<Element, Element | null>();
let waiting = new Set<Element>();
let toObserve = new Set<Element>();
let flushQueued = false;
let lastFlush = -Infinity;
let observeFrame = 0;

/** Whether this page can tell when a block nears the view; without it every block is highlighted. */
export function nearViewWatchable(): boolean {
  return typeof IntersectionObserver !== "undefined";
}

function scrollerOf(editorDom: Element): Element | null {
  if (scrollers.has(editorDom)) return scrollers.get(editorDom) ?? null;
  let at = editorDom.parentElement;
  while (at && at !== document.body && at !== document.documentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === "auto" || overflowY === "scroll") break;
    at = at.parentElement;
  }
  const found = at && at !== document.body && at !== document.documentElement ? at : null;
  scrollers.set(editorDom, found);
  return found;
}

function observerFor(root: Element | null): IntersectionObserver {
  const known = root ? observers.get(root) : windowObserver;
  if (known) return known;
  const made = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        cameNear.add(entry.target);
        made.unobserve(entry.target);
        ask(entry.target);
      }
    },
    // A margin widens only the root's own box, so the root is the element that scrolls the editor.
    { root, rootMargin: `${kAheadViews * 100}% 0px` },
  );
  if (root) observers.set(root, made);
  else windowObserver = made;
  return made;
}

function flush(): void {
  flushQueued = false;
  lastFlush = performance.now();
  const byView = new Map<EditorView, number[]>();
  for (const dom of waiting) {
    const block = watched.get(dom);
    const view = block?.view();
    const pos = block?.pos();
    if (!view || view.isDestroyed || typeof pos !== "number") continue;
    const list = byView.get(view) ?? [];
    list.push(pos);
    byView.set(view, list);
  }
  waiting = new Set();
  for (const [view, positions] of byView) highlightCodeAt(view, positions);
}

function ask(dom: Element): void {
  waiting.add(dom);
  if (flushQueued) return;
  flushQueued = true;
  const wait = lastFlush + kGapMs - performance.now();
  if (wait > 0) setTimeout(flush, wait);
  else queueMicrotask(flush);
}

// A node view is made before its editor is on the page, where the element that scrolls it is
// found: it is watched from a later frame. An editor never placed has its blocks watched against
// the window, so that no frame keeps waiting for it.
function observeQueued(): void {
  observeFrame = 0;
  const later = new Set<Element>();
  for (const dom of toObserve) {
    const block = watched.get(dom);
    if (!block) continue;
    const view = block.view();
    const placed = Boolean(view && !view.isDestroyed && view.dom.isConnected);
    if (!placed && ++block.frames < kFramesToPlace) {
      later.add(dom);
      continue;
    }
    block.observer = observerFor(placed && view ? scrollerOf(view.dom) : null);
    block.observer.observe(dom);
  }
  toObserve = later;
  if (later.size) observeFrame = requestAnimationFrame(observeQueued);
}

function highlightAllForPrint(): void {
  const views = new Set<EditorView>();
  for (const block of watched.values()) {
    const view = block.view();
    if (view && !view.isDestroyed) views.add(view);
  }
  for (const view of views) highlightCodeAt(view, "all");
}

let printWatched = false;

/**
 * Watches a code block's element `dom` for the view nearing it. `drawnPlain` tells, on each update
 * of the block, whether the editor drew it without its highlight; answers the block's end of watch.
 */
export function watchCodeNearView(dom: Element, view: () => EditorView | undefined, pos: () => number | undefined): { drawnPlain(): void; stop(): void } {
  if (!nearViewWatchable()) return { drawnPlain() {}, stop() {} };
  if (!printWatched) {
    printWatched = true;
    // A print takes every block: their code in colour too.
    window.addEventListener("beforeprint", highlightAllForPrint);
  }
  watched.set(dom, { view, pos, frames: 0 });
  toObserve.add(dom);
  if (!observeFrame) observeFrame = requestAnimationFrame(observeQueued);
  return {
    drawnPlain() {
      if (cameNear.has(dom)) ask(dom);
    },
    stop() {
      watched.get(dom)?.observer?.unobserve(dom);
      watched.delete(dom);
      toObserve.delete(dom);
      waiting.delete(dom);
    },
  };
}
