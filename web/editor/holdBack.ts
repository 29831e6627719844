import { Extension } from "@tiptap/core";
import type { Node as PmNode, Schema } from "@tiptap/pm/model";
import { type EditorState, Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from "@tiptap/pm/view";

// While a long note loads, the blocks appended after its first piece are kept out of the page:
// each drawn block makes every following frame cost more, and every element of the note is one
// more for each full collection of the garbage to mark, which ended in tasks of up to a second
// for a note of a MiB. A held block is drawn as one empty element, hidden by one rule of the page;
// its content, and the editor's record of it, are made only once it is drawn for real.
//
// Once the note is whole, drawing every block was still slow: each frame of a note costs the
// browser a pass over every block it draws (the check of each against the view, layout, the hover
// hit test), 100-250 ms a frame for a MiB. So the blocks at the end stay held until the view comes
// near them: a space of their estimated height stands in for them after the editor, and they are
// drawn a share per frame as it scrolls into reach, or at once up to the caret when the selection
// goes there (a find, a jump, Ctrl+End), in the same update that puts the selection there.
//
// The held blocks are always the note's last ones, from one place on: the editor's state keeps
// that place and maps it through every change, so that blocks appended at the end are held as
// they come and an edit before or among them holds what it held.

/** How many held blocks are drawn again in one frame, at most. */
export const kRevealPerFrame = 400;
/** The least a frame draws, and the time a frame's share is sized to take. */
const kMinShare = 20;
const kShareMs = 30;

/** The mark of a held block. */
export const kHeldMark = "data-qm-held-block";
/** On the editor's element while its note loads with blocks held; no style reads it. */
const kHolding = "data-qm-held";

/** How far below the view, in views, the drawn blocks reach before more of them are drawn. */
const kAheadViews = 2;
/** Blocks drawn past the selection when it goes among the held ones. */
const kPastSelection = 40;

interface Held {
  /** Where the held blocks begin, always between two top-level blocks; null when none is held. */
  readonly from: number | null;
  /**
   * Covers the blocks drawn by the last change of `from`: a change of their decorations is what
   * makes the editor look at them again, and draw them for real.
   */
  readonly drawn: DecorationSet;
  /**
   * The holding's own record, set without a transaction (each costs an update of every block of
   * the note): once the note is whole nothing is appended to it, so reaching its end ends the holding.
   */
  readonly session: { whole: boolean };
}

type HeldChange = { holdFrom: number; session: { whole: boolean } } | { drawTo: number } | { release: true };

const heldKey = new PluginKey<Held>("heldBlocks");
const none: Held = { from: null, drawn: DecorationSet.empty, session: { whole: false } };

/** The start of the first top-level block at `pos` or after it (the note's end when none). */
function blockBoundary(doc: PmNode, pos: number): number {
  if (pos <= 0) return 0;
  if (pos >= doc.content.size) return doc.content.size;
  const at = doc.resolve(pos);
  return at.depth === 0 ? pos : at.after(1);
}

/** The position `count` top-level blocks after the boundary `pos`, or the note's end. */
function blocksAfter(doc: PmNode, pos: number, count: number): number {
  let index = doc.resolve(pos).index(0);
  for (let end = Math.min(doc.childCount, index + count); index < end; index++) pos += doc.child(index).nodeSize;
  return pos;
}

/** The start of the top-level block at `index` (the note's end past the last one). */
function blockStart(doc: PmNode, index: number): number {
  let pos = 0;
  for (let i = 0; i < Math.min(index, doc.childCount); i++) pos += doc.child(i).nodeSize;
  return pos;
}

function applyHeld(tr: Transaction, held: Held, state: EditorState): Held {
  const change = tr.getMeta(heldKey) as HeldChange | undefined;
  if (held.from === null && !(change && "holdFrom" in change)) return held === none ? held : none;
  const doc = state.doc;
  const was = held.from === null ? null : tr.docChanged ? tr.mapping.map(held.from, -1) : held.from;
  let from: number | null = was;
  if (change && "release" in change) from = null;
  let session = held.session;
  if (change && "holdFrom" in change) {
    from = change.holdFrom;
    session = change.session;
  } else if (change && "drawTo" in change && from !== null) from = Math.max(from, change.drawTo);
  // At the note's end, nothing is held now and the blocks appended there will be.
  if (from !== null) from = blockBoundary(doc, from);
  // A selection that goes among the held blocks draws them up to it and a little past it before
  // the editor puts the page's selection there: no position it may go to is then left held.
  if (from !== null && from < doc.content.size && (tr.selectionSet || tr.docChanged) && state.selection.to >= from) {
    from = blocksAfter(doc, blockBoundary(doc, Math.max(from, state.selection.to)), kPastSelection);
  }
  if (session.whole && from !== null && from >= doc.content.size) from = null;
  const end = from ?? doc.content.size;
  const drawn = was !== null && was < end ? DecorationSet.create(doc, [Decoration.inline(was, end, {}, { heldDrawn: true })]) : DecorationSet.empty;
  if (from === held.from && session === held.session && drawn === DecorationSet.empty && held.drawn === DecorationSet.empty) return held;
  return from === null ? { ...none, drawn } : { from, drawn, session };
}

/** Where the held blocks of `state` begin (its end when none is held now), or null when it holds none. */
export function heldFrom(state: EditorState): number | null {
  return heldKey.getState(state)?.from ?? null;
}

/** Whether `state` holds any block now. */
const holdsAny = (state: EditorState) => (heldFrom(state) ?? Infinity) < state.doc.content.size;

// The editors whose holding follows their changes, by their view: told after each update.
const followers = new WeakMap<EditorView, () => void>();

/**
 * Keeps the place where the held blocks of a long note begin in the editor's state, through
 * every change, and draws the blocks up to a selection that goes among them as the transaction
 * is applied, before the editor puts the page's selection there: a held block has no content on
 * the page for it to go to.
 */
export function heldBlocksPlugin(): Plugin<Held> {
  return new Plugin<Held>({
    key: heldKey,
    state: { init: () => none, apply: (tr, held, _old, state) => applyHeld(tr, held, state) },
    props: { decorations: (state) => heldKey.getState(state)?.drawn },
    view: () => ({ update: (view) => followers.get(view)?.() }),
  });
}

export const HeldBlocksWatch = Extension.create({
  name: "heldBlocksWatch",
  addProseMirrorPlugins: () => [heldBlocksPlugin()],
});

/** The one empty element a held block is drawn as; any change draws it anew, held or not. */
function heldPlaceholder(): NodeView {
  const dom = document.createElement("div");
  dom.setAttribute(kHeldMark, "");
  return { dom, update: () => false, ignoreMutation: () => true };
}

/**
 * The editor's node views with every block type's wrapped so that a held block is drawn as one
 * empty element: the type's own view, or the schema's drawing for a type without one, otherwise.
 * A block without content (a rule, a drawing) is drawn as it is.
 */
export function heldNodeViews(schema: Schema, own: Readonly<Record<string, NodeViewConstructor>>): Record<string, NodeViewConstructor> {
  const views: Record<string, NodeViewConstructor> = { ...own };
  for (const type of Object.values(schema.nodes)) {
    if (!type.isBlock || type.isLeaf || type === schema.topNodeType) continue;
    const drawn = own[type.name];
    views[type.name] = (node, view, getPos, outer, inner) => {
      const from = heldKey.getState(view.state)?.from;
      // Held blocks start at a top-level boundary: any block at or after it is a held one.
      if (from !== null && from !== undefined) {
        const pos = getPos();
        if (pos !== undefined && pos >= from) return heldPlaceholder();
      }
      // No view of its own: the editor draws it from the schema.
      return drawn ? drawn(node, view, getPos, outer, inner) : (undefined as unknown as NodeView);
    };
  }
  return views;
}

const wrapped = new WeakSet<EditorView>();

/** Lets `view` draw held blocks as empty elements; once per view, before a long note is drawn. */
export function drawHeldBlocksEmpty(view: EditorView): void {
  if (wrapped.has(view) || view.isDestroyed) return;
  wrapped.add(view);
  // Every view the editor draws with, those its plugins bring (a table's) too: the wrapped ones
  // come first from now on, in place of theirs.
  const own: Record<string, NodeViewConstructor> = {};
  view.someProp("nodeViews", (views) => {
    for (const name of Object.keys(views)) own[name] ??= views[name];
  });
  view.setProps({ nodeViews: heldNodeViews(view.state.schema, own) });
}

let rule: HTMLStyleElement | null = null;

/** Puts the one rule that hides the held blocks on the page, once. */
function placeRule(): void {
  if (rule?.isConnected) return;
  rule = document.createElement("style");
  // A print draws every block first, and does not take the space that stands for the held ones.
  rule.textContent = `[${kHeldMark}] { display: none !important; } @media print { .qm-held-space { display: none !important; } }`;
  document.head.appendChild(rule);
}

// The holding of each editor, by its element: what takes the note out of the page (an export)
// draws every block first.
const holdings = new WeakMap<Element, HeldBlocks>();

/** Draws every held block of the editor whose element is `dom`, for what reads the page's copy of the note. */
export function drawAllHeldBlocks(dom: Element | null): void {
  if (dom) holdings.get(dom)?.release();
}

export interface HeldBlocks {
  /** Shows the first `count` top-level blocks and holds back those appended after them. */
  showFirst(count: number): void;
  /** Draws every block again now. */
  release(): void;
  /** Draws the blocks again a share per frame; `done` follows the last share. */
  releaseGradually(done?: () => void): void;
  /**
   * Draws the held blocks as `scroller`'s view nears them, and those up to the selection of the
   * editor when it goes among them; without a scroller, a share per frame.
   */
  releaseNearView(scroller: HTMLElement | null): void;
}

/** Holds back the top-level blocks of `view`'s note appended after its first ones. */
export function holdBackBlocks(view: EditorView): HeldBlocks {
  placeRule();
  drawHeldBlocksEmpty(view);
  const dom = view.dom;
  dom.setAttribute(kHolding, "");
  const session = { whole: false };
  let frame = 0;
  let ended = false;
  const change = (what: HeldChange) => {
    if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(heldKey, what).setMeta("addToHistory", false));
  };
  // The release near the view: how it stops.
  let stopNear: (() => void) | null = null;
  const end = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    ended = true;
    dom.removeAttribute(kHolding);
    window.removeEventListener("beforeprint", blocks.release);
    if (holdings.get(dom) === blocks) holdings.delete(dom);
    stopNear?.();
    stopNear = null;
  };
  // Draws the next share of the held blocks; whether any is left held. A share is sized by the
  // time the last one took, so that a frame stays short on a slow machine or with costly blocks.
  let share = kRevealPerFrame / 4;
  const drawShare = () => {
    const from = heldFrom(view.state);
    if (from !== null && holdsAny(view.state)) {
      const at = performance.now();
      change({ drawTo: blocksAfter(view.state.doc, from, share) });
      const ms = performance.now() - at;
      share = Math.round(Math.min(kRevealPerFrame, Math.max(kMinShare, ms > 0 ? (share * kShareMs) / ms : kRevealPerFrame)));
    }
    return holdsAny(view.state);
  };
  let begun = false;
  const blocks: HeldBlocks = {
    showFirst(count) {
      if (ended || view.isDestroyed) return;
      const at = blockStart(view.state.doc, count);
      const from = heldFrom(view.state);
      // Once begun, the editor's state follows the place through every change; a block drawn is
      // never held again.
      if (!begun) {
        begun = true;
        change({ holdFrom: at, session });
      } else if (from !== null && at > from) change({ drawTo: at });
    },
    release() {
      if (!ended) end();
      if (!view.isDestroyed && heldFrom(view.state) !== null) change({ release: true });
    },
    releaseGradually(done) {
      if (ended) return done?.();
      const step = () => {
        frame = 0;
        if (!ended && drawShare()) {
          frame = requestAnimationFrame(step);
          return;
        }
        blocks.release();
        done?.();
      };
      step();
    },
    releaseNearView(scroller) {
      if (ended) return;
      if (!scroller) return blocks.releaseGradually();
      // The note is whole: nothing marks it as loading any more, and drawing its last block ends the holding.
      dom.removeAttribute(kHolding);
      session.whole = true;
      if (!holdsAny(view.state)) return blocks.release();
      const space = document.createElement("div");
      space.className = "qm-held-space";
      space.setAttribute("aria-hidden", "true");
      // Never the browser's anchor for scrolling: a view dragged into the space would follow it
      // down as the blocks above it are drawn, to the note's end.
      space.style.overflowAnchor = "none";
      // A press there is no press in the note: the blocks it stands for are drawn as it comes in view.
      space.addEventListener("mousedown", (event) => event.preventDefault());
      dom.after(space);
      // Pixels per position of the blocks drawn, last measured; a line per block to begin with.
      let perPosition = 0;
      const sizeSpace = () => {
        const from = heldFrom(view.state);
        if (from === null) return;
        const doc = view.state.doc;
        const heldSize = doc.content.size - from;
        space.style.height = `${Math.round(perPosition > 0 ? heldSize * perPosition : (doc.childCount - doc.resolve(from).index(0)) * 24)}px`;
      };
      sizeSpace();
      const step = () => {
        frame = 0;
        if (ended || view.isDestroyed) return;
        // A hidden editor (the source shown instead) draws nothing; its space comes back in view.
        if (!space.getClientRects().length) return;
        const from = heldFrom(view.state);
        if (from === null || !holdsAny(view.state)) return blocks.release();
        const port = scroller.getBoundingClientRect();
        const spaceTop = space.getBoundingClientRect().top;
        const drawnHeight = spaceTop - dom.getBoundingClientRect().top;
        if (from > 0 && drawnHeight > 0) perPosition = drawnHeight / from;
        if (spaceTop - port.bottom > kAheadViews * Math.max(port.height, 200)) return sizeSpace();
        if (!drawShare()) return blocks.release();
        if (!ended) frame = requestAnimationFrame(step);
      };
      const soon = () => {
        if (!frame && !ended) frame = requestAnimationFrame(step);
      };
      // After each update of the editor: every block drawn (the selection went to the end) ends
      // the holding; else the space follows what is held.
      const follow = () => {
        if (ended) return;
        if (!holdsAny(view.state)) return blocks.release();
        sizeSpace();
        soon();
      };
      followers.set(view, follow);
      scroller.addEventListener("scroll", soon, { passive: true });
      const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(soon);
      resized?.observe(space);
      resized?.observe(scroller);
      stopNear = () => {
        if (followers.get(view) === follow) followers.delete(view);
        scroller.removeEventListener("scroll", soon);
        resized?.disconnect();
        space.remove();
      };
      soon();
    },
  };
  holdings.set(dom, blocks);
  // A print takes every block of the note.
  window.addEventListener("beforeprint", blocks.release);
  return blocks;
}
