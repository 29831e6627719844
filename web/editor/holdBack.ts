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
// hit test), 100-250 ms a frame for a MiB. So the blocks out of reach of the view stay held, and
// they are drawn a share per frame as the view scrolls near them, either way. Of each span of held
// blocks only the first is laid out, with the estimated height of the whole span so that the page
// keeps its length; the others are not displayed, so that a frame's layout, paint and hit test
// pass over a few boxes rather than one for each held block. A selection that goes among them (a
// find, a jump, Ctrl+End, the caret put back) draws only the blocks around it, in the same update
// that puts the selection there: the blocks between the drawn ones and it stay held.
//
// The held blocks are spans of the note's top-level blocks: the editor's state keeps them and maps
// them through every change, so that blocks appended at the end are held as they come while the
// note loads and an edit before or among them holds what it held.

/** How many held blocks are drawn again in one frame, at most. */
export const kRevealPerFrame = 400;
/** The least a frame draws, and the time a frame's share is sized to take. */
const kMinShare = 20;
const kShareMs = 30;

/** The mark of a held block. */
export const kHeldMark = "data-qm-held-block";
/** On the first held block of each span, which stands for the whole span on the page. */
const kRunMark = "data-qm-held-run";
/** On the editor's element while its note loads with blocks held; no style reads it. */
const kHolding = "data-qm-held";

/** How far from the view, in views, the drawn blocks reach before more of them are drawn. */
const kAheadViews = 2;
/** Blocks drawn before and after the selection when it goes among the held ones. */
const kBeforeSelection = 40;
const kPastSelection = 60;

/** Held blocks, from one top-level boundary to another: [from, to). */
type Span = readonly [number, number];

interface Held {
  /** The held spans, in order and apart; null when none is held. */
  readonly spans: readonly Span[] | null;
  /**
   * Covers the blocks drawn by the last change of `spans`: a change of their decorations is what
   * makes the editor look at them again, and draw them for real.
   */
  readonly drawn: DecorationSet;
  /**
   * The holding's own record, set without a transaction (each costs an update of every block of
   * the note): while the note is not whole, the blocks appended at its end are held as they come.
   */
  readonly session: { whole: boolean };
}

type HeldChange = { holdFrom: number; session: { whole: boolean } } | { draw: Span } | { release: true };

const heldKey = new PluginKey<Held>("heldBlocks");
const none: Held = { spans: null, drawn: DecorationSet.empty, session: { whole: false } };

/** The start of the first top-level block at `pos` or after it (the note's end when none). */
function blockBoundary(doc: PmNode, pos: number): number {
  if (pos <= 0) return 0;
  if (pos >= doc.content.size) return doc.content.size;
  const at = doc.resolve(pos);
  return at.depth === 0 ? pos : at.after(1);
}

/** The start of the top-level block `pos` is in, or `pos` at a boundary. */
function blockFloor(doc: PmNode, pos: number): number {
  if (pos <= 0) return 0;
  if (pos >= doc.content.size) return doc.content.size;
  const at = doc.resolve(pos);
  return at.depth === 0 ? pos : at.before(1);
}

/** The position `count` top-level blocks after the boundary `pos`, or the note's end. */
function blocksAfter(doc: PmNode, pos: number, count: number): number {
  let index = doc.resolve(pos).index(0);
  for (let end = Math.min(doc.childCount, index + count); index < end; index++) pos += doc.child(index).nodeSize;
  return pos;
}

/** The position `count` top-level blocks before the boundary `pos`, or the note's start. */
function blocksBefore(doc: PmNode, pos: number, count: number): number {
  let index = doc.resolve(pos).index(0);
  for (let end = Math.max(0, index - count); index > end; index--) pos -= doc.child(index - 1).nodeSize;
  return pos;
}

/** The start of the top-level block at `index` (the note's end past the last one). */
function blockStart(doc: PmNode, index: number): number {
  let pos = 0;
  for (let i = 0; i < Math.min(index, doc.childCount); i++) pos += doc.child(i).nodeSize;
  return pos;
}

/** `spans` less [from, to). */
function without(spans: readonly Span[], from: number, to: number): Span[] {
  const out: Span[] = [];
  for (const [a, b] of spans) {
    if (b <= from || a >= to) out.push([a, b]);
    else {
      if (a < from) out.push([a, from]);
      if (b > to) out.push([to, b]);
    }
  }
  return out;
}

/** Whether the top-level block at `pos` (a boundary) lies in a span of `spans`. */
export function isHeldAt(spans: readonly Span[] | null | undefined, pos: number): boolean {
  if (!spans) return false;
  // Spans are few and short-lived; a search halves them.
  let lo = 0;
  let hi = spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spans[mid][1] <= pos) lo = mid + 1;
    else hi = mid;
  }
  return lo < spans.length && spans[lo][0] <= pos;
}

function applyHeld(tr: Transaction, held: Held, state: EditorState): Held {
  const change = tr.getMeta(heldKey) as HeldChange | undefined;
  if (held.spans === null && !(change && "holdFrom" in change)) return held === none ? held : none;
  const doc = state.doc;
  const oldSize = tr.before.content.size;
  let session = held.session;
  // Through the change: the span at the note's end takes what is appended there while the note
  // loads; the others take nothing put at their edges (a block put there is drawn).
  let mapped: Span[] | null =
    held.spans === null
      ? null
      : !tr.docChanged
        ? [...held.spans]
        : held.spans.map(([a, b]): Span => (b === oldSize && !session.whole ? [tr.mapping.map(a, -1), tr.mapping.map(b, 1)] : [tr.mapping.map(a, 1), tr.mapping.map(b, -1)]));
  const before = mapped;
  if (change && "release" in change) mapped = null;
  if (change && "holdFrom" in change) {
    mapped = [[change.holdFrom, doc.content.size]];
    session = change.session;
  } else if (change && "draw" in change && mapped) mapped = without(mapped, change.draw[0], change.draw[1]);
  // A selection that goes among the held blocks draws those around it before the editor puts
  // the page's selection there: no position it may go to is then left held.
  if (mapped && mapped.length && (tr.selectionSet || tr.docChanged)) {
    for (const end of new Set([state.selection.from, state.selection.to])) {
      const at = blockFloor(doc, end);
      if (!mapped.some(([a, b]) => a <= end && end <= b) && !isHeldAt(mapped, at)) continue;
      mapped = without(mapped, blocksBefore(doc, at, kBeforeSelection), blocksAfter(doc, at, kPastSelection + 1));
    }
  }
  // Each span from one top-level boundary to another: a block partly held is drawn.
  let spans: Span[] | null = null;
  if (mapped) {
    spans = [];
    for (const [a0, b0] of mapped) {
      const tail = b0 >= doc.content.size && !session.whole;
      const a = blockBoundary(doc, a0);
      const b = tail ? doc.content.size : blockFloor(doc, b0);
      const last = spans.at(-1);
      if (a < b || (tail && a === b)) {
        if (last && last[1] >= a) spans[spans.length - 1] = [last[0], Math.max(last[1], b)];
        else spans.push([a, b]);
      }
    }
    if (!spans.length) spans = session.whole ? null : [[doc.content.size, doc.content.size]];
  }
  // The blocks held before and drawn now.
  const decorations: Decoration[] = [];
  for (const [a, b] of before ?? []) {
    for (const [from, to] of spans ? spans.reduce<Span[]>((rest, [x, y]) => without(rest, x, y), [[a, b]]) : [[a, b]]) {
      if (from >= to || to <= 0 || from >= doc.content.size) continue;
      doc.nodesBetween(Math.max(0, from), Math.min(doc.content.size, to), (node, pos) => {
        decorations.push(Decoration.node(pos, pos + node.nodeSize, {}, { heldDrawn: true }));
        return false;
      });
    }
  }
  const drawn = decorations.length ? DecorationSet.create(doc, decorations) : DecorationSet.empty;
  const same = spans !== null && held.spans !== null && spans.length === held.spans.length && spans.every(([a, b], i) => a === held.spans![i][0] && b === held.spans![i][1]);
  if (same && session === held.session && drawn === DecorationSet.empty && held.drawn === DecorationSet.empty) return held;
  return spans === null ? { ...none, drawn } : { spans, drawn, session };
}

/** The held spans of `state`, or null when it holds none. */
const heldSpans = (state: EditorState) => heldKey.getState(state)?.spans ?? null;

/** Whether `state` holds any block now. */
const holdsAny = (state: EditorState) => (heldSpans(state) ?? []).some(([a, b]) => a < b);

/**
 * Marks the first held block of each span of `view` as the one that stands for the span on the
 * page, with the count of its blocks and their size, and unmarks those that no longer begin one:
 * `runs` holds the marked ones from one update to the next.
 */
function markRuns(view: EditorView, runs: Set<HTMLElement>): void {
  const spans = heldSpans(view.state);
  if (!spans && !runs.size) return;
  const doc = view.state.doc;
  const now = new Set<HTMLElement>();
  for (const [a, b] of spans ?? []) {
    if (a >= b) continue;
    const el = view.nodeDOM(a);
    if (!(el instanceof HTMLElement) || !el.hasAttribute(kHeldMark)) continue;
    const count = String(doc.resolve(b).index(0) - doc.resolve(a).index(0));
    // The blocks' sizes add up to the span's length.
    const size = String(b - a);
    if (!el.hasAttribute(kRunMark)) el.setAttribute(kRunMark, "");
    if (el.style.getPropertyValue("--qm-held-count") !== count) el.style.setProperty("--qm-held-count", count);
    if (el.style.getPropertyValue("--qm-held-n") !== size) el.style.setProperty("--qm-held-n", size);
    now.add(el);
  }
  for (const el of runs) if (!now.has(el)) el.removeAttribute(kRunMark);
  runs.clear();
  for (const el of now) runs.add(el);
}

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
    view: (view) => {
      const runs = new Set<HTMLElement>();
      markRuns(view, runs);
      return {
        update: (view) => {
          // A state that holds blocks with no holding to draw them (one the editor kept and brought
          // back) draws every block: nothing else would.
          if (!holdings.has(view.dom) && heldSpans(view.state) !== null) {
            view.dispatch(view.state.tr.setMeta(heldKey, { release: true }).setMeta("addToHistory", false));
            return;
          }
          markRuns(view, runs);
          followers.get(view)?.();
        },
      };
    },
  });
}

export const HeldBlocksWatch = Extension.create({
  name: "heldBlocksWatch",
  addProseMirrorPlugins: () => [heldBlocksPlugin()],
});

/**
 * The one empty element a held block is drawn as: not displayed, or, first of its span, of the
 * whole span's estimated height; any change draws it anew, held or not.
 */
function heldPlaceholder(): NodeView {
  const dom = document.createElement("div");
  dom.setAttribute(kHeldMark, "");
  return { dom, update: () => false, ignoreMutation: () => true };
}

/**
 * The editor's node views with every block type's wrapped so that a held block is drawn as one
 * empty element: the type's own view, or the schema's drawing for a type without one, otherwise.
 * A block without content (a rule, a drawing) is held too, so that held blocks in a row stay one
 * run on the page.
 */
export function heldNodeViews(schema: Schema, own: Readonly<Record<string, NodeViewConstructor>>): Record<string, NodeViewConstructor> {
  const views: Record<string, NodeViewConstructor> = { ...own };
  for (const type of Object.values(schema.nodes)) {
    if (!type.isBlock || type === schema.topNodeType) continue;
    const drawn = own[type.name];
    views[type.name] = (node, view, getPos, outer, inner) => {
      const spans = heldSpans(view.state);
      if (spans) {
        const pos = getPos();
        if (pos !== undefined && isHeldAt(spans, pos)) return heldPlaceholder();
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
/** A held block's estimated height: a line of so many em, and so many px for each unit of its size. */
const kLineEm = 1.7;
const kPxPerSize = 0.3;

/** Puts the one rule that hides the held blocks on the page, once. */
function placeRule(): void {
  if (rule?.isConnected) return;
  rule = document.createElement("style");
  // For each block of the span a line, and what its size adds to it at about ninety characters a
  // line, with no check against the view of its own (the long note's blocks have one each frame).
  // Measuring the drawn blocks instead would restyle every element of the note when the measure
  // is set. A print draws every block first.
  rule.textContent =
    `[${kHeldMark}] { display: none !important; }\n` +
    `[${kHeldMark}][${kRunMark}] { display: block !important; box-sizing: border-box; margin: 0 !important; padding: 0 !important; border: 0 !important; height: calc(var(--qm-held-count, 1) * ${kLineEm}em + var(--qm-held-n, 0) * ${kPxPerSize}px) !important; overflow-anchor: none; content-visibility: visible !important; contain: strict; }`;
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
  // A share is sized by the time the last one took, so that a frame stays short on a slow machine
  // or with costly blocks.
  let share = kRevealPerFrame / 4;
  const drawTimed = (span: Span) => {
    const at = performance.now();
    change({ draw: span });
    const ms = performance.now() - at;
    share = Math.round(Math.min(kRevealPerFrame, Math.max(kMinShare, ms > 0 ? (share * kShareMs) / ms : kRevealPerFrame)));
  };
  // Draws the next share of the first held blocks; whether any is left held.
  const drawShare = () => {
    const first = (heldSpans(view.state) ?? []).find(([a, b]) => a < b);
    if (first) drawTimed([first[0], Math.min(first[1], blocksAfter(view.state.doc, first[0], share))]);
    return holdsAny(view.state);
  };
  let begun = false;
  const blocks: HeldBlocks = {
    showFirst(count) {
      if (ended || view.isDestroyed) return;
      const at = blockStart(view.state.doc, count);
      // Once begun, the editor's state follows the held blocks through every change; a block
      // drawn is never held again.
      if (!begun) {
        begun = true;
        change({ holdFrom: at, session });
      } else if ((heldSpans(view.state) ?? []).some(([a, b]) => a < b && a < at)) change({ draw: [0, at] });
    },
    release() {
      if (!ended) end();
      if (!view.isDestroyed && heldSpans(view.state) !== null) change({ release: true });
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
      // Where the top-level block at `pos` is on the page.
      const rectOf = (pos: number) => {
        const el = view.nodeDOM(pos);
        return el instanceof HTMLElement ? el.getBoundingClientRect() : null;
      };
      // Draws a share of the held blocks in reach of the view, those in the view first, then the
      // nearest; whether any was in reach.
      const drawNear = () => {
        const port = scroller.getBoundingClientRect();
        const reach = kAheadViews * Math.max(port.height, 200);
        const top = port.top - reach;
        const bottom = port.bottom + reach;
        const doc = view.state.doc;
        let best: { span: Span; distance: number; above: boolean } | null = null;
        for (const [a, b] of heldSpans(view.state) ?? []) {
          if (a >= b) continue;
          // The span's first block stands for all of it on the page.
          const first = rectOf(a);
          if (!first || !first.height || first.bottom < top || first.top > bottom) continue;
          const n = Math.max(1, share);
          let span: Span;
          let distance: number;
          let above = false;
          if (first.top > port.bottom) {
            // Below the view: from its top down.
            span = [a, Math.min(b, blocksAfter(doc, a, n))];
            distance = first.top - port.bottom;
          } else if (first.bottom < port.top) {
            // Above the view: from its bottom up.
            span = [Math.max(a, blocksBefore(doc, b, n)), b];
            distance = port.top - first.bottom;
            above = true;
          } else {
            // In the view: from the block estimated to reach the view's top, down. The span's
            // blocks are walked by their index: looking each up by its position would walk the
            // note's blocks from its start for every one of them.
            const line = kLineEm * (parseFloat(getComputedStyle(view.nodeDOM(a) as HTMLElement).fontSize) || 16);
            let from = a;
            for (let index = doc.resolve(a).index(0), y = first.top; from < b; index++) {
              const size = doc.child(index).nodeSize;
              y += line + size * kPxPerSize;
              if (y >= port.top) break;
              from += size;
            }
            from = Math.min(from, blocksBefore(doc, b, 1));
            span = [from, Math.min(b, blocksAfter(doc, from, n))];
            distance = -1;
          }
          if (!best || distance < best.distance) best = { span, distance, above };
        }
        if (!best) return false;
        // Blocks drawn above the view change its place by what they take beyond their estimate:
        // the block after them stays where it was on the screen.
        const after = best.above ? view.nodeDOM(best.span[1]) : null;
        const was = after instanceof HTMLElement ? after.getBoundingClientRect().top : null;
        drawTimed(best.span);
        if (was !== null && after instanceof HTMLElement && after.isConnected) {
          const moved = after.getBoundingClientRect().top - was;
          if (Math.abs(moved) >= 1) scroller.scrollTop += moved;
        }
        return best !== null;
      };
      const step = () => {
        frame = 0;
        if (ended || view.isDestroyed) return;
        // A hidden editor (the source shown instead) draws nothing; it is looked at again in view.
        if (!dom.getClientRects().length) return;
        if (!holdsAny(view.state)) return blocks.release();
        if (!drawNear()) return;
        if (!holdsAny(view.state)) return blocks.release();
        if (!ended) frame = requestAnimationFrame(step);
      };
      const soon = () => {
        if (!frame && !ended) frame = requestAnimationFrame(step);
      };
      // After each update of the editor: every block drawn ends the holding; else what came in
      // reach is drawn.
      const follow = () => {
        if (ended) return;
        if (!holdsAny(view.state)) return blocks.release();
        soon();
      };
      followers.set(view, follow);
      scroller.addEventListener("scroll", soon, { passive: true });
      const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(soon);
      resized?.observe(dom);
      resized?.observe(scroller);
      stopNear = () => {
        if (followers.get(view) === follow) followers.delete(view);
        scroller.removeEventListener("scroll", soon);
        resized?.disconnect();
      };
      soon();
    },
  };
  holdings.set(dom, blocks);
  // A print takes every block of the note.
  window.addEventListener("beforeprint", blocks.release);
  return blocks;
}
