import { Extension } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { type EditorState, Plugin } from "@tiptap/pm/state";

// While a long note loads, the blocks appended after its first piece stay out of the page's
// rendering: each drawn block makes every following frame cost more, so drawing them as they
// came made the load quadratic. A held block carries a mark that one rule of the page hides; the
// blocks appended with each piece are the ones at the end without it, so each piece and each edit
// costs the first piece's blocks and the appended ones, never a walk to the note's end. Once the
// note is whole the marks come off a share per frame. The rule itself stays on the page for good
// and the editor's element carries nothing it reads: adding, removing or matching it anew would
// restyle every block of the note in one frame (over a second for a note of a MiB).
//
// Once the note is whole, drawing every block was still slow: each frame of a note costs the
// browser a pass over every block it draws (the check of each against the view, layout, the hover
// hit test), 100-250 ms a frame for a MiB. So the blocks at the end stay held until the view comes
// near them: a space of their estimated height stands in for them after the editor, and they are
// drawn a share per frame as it scrolls into reach, or at once up to the caret when the selection
// goes there (a find, a jump, Ctrl+End), before the editor scrolls to it.

/** How many held blocks are drawn again in one frame. */
export const kRevealPerFrame = 400;

/** The mark of a held block. */
export const kHeldMark = "data-qm-held-block";
/** On the editor's element while any of its blocks is held; no style reads it. */
const kHolding = "data-qm-held";

/** How far below the view, in views, the drawn blocks reach before more of them are drawn. */
const kAheadViews = 2;
/** Blocks drawn past the selection when it goes among the held ones. */
const kPastSelection = 40;

let rule: HTMLStyleElement | null = null;

/** Puts the one rule that hides the held blocks on the page, once. */
function placeRule(): void {
  if (rule?.isConnected) return;
  rule = document.createElement("style");
  // A print takes every block, and not the space that stands for the held ones.
  rule.textContent =
    `[${kHeldMark}] { display: none !important; } ` +
    `@media print { [${kHeldMark}] { display: revert !important; } .qm-held-space { display: none !important; } }`;
  document.head.appendChild(rule);
}

export interface HeldBlocks {
  /**
   * Shows the first `count` top-level blocks and holds back those appended after them since the
   * last call.
   */
  showFirst(count: number): void;
  /** Draws every block again now. */
  release(): void;
  /** Draws the blocks again a share per frame; `done` follows the last share. */
  releaseGradually(done?: () => void): void;
  /**
   * Draws the held blocks as `scroller`'s view nears them, and those up to the selection of `view`
   * when it goes among them; without a scroller, a share per frame.
   */
  releaseNearView(view: HeldView, scroller: HTMLElement | null): void;
}

/** What the release near the view reads of the editor. */
export interface HeldView {
  readonly dom: Element;
  readonly state: { readonly doc: PmNode; readonly selection: { readonly to: number } };
  readonly isDestroyed?: boolean;
}

// The editors whose held blocks follow their selection, by their element.
const watchers = new WeakMap<Element, { ahead(state: EditorState): void; drawn(doc: PmNode, prev: PmNode): void }>();

/**
 * Lets the held blocks of a long note follow the editor's changes and selection. The blocks up
 * to a selection that goes among the held ones are drawn as the transaction is applied, before
 * the editor puts the page's selection there: the browser looks for a place it can show through
 * every hidden position after it (minutes for a note of a MiB).
 */
export function heldBlocksPlugin(): Plugin {
  let dom: Element | null = null;
  return new Plugin({
    view: (view) => {
      dom = view.dom;
      return {
        update: (view, prev) => watchers.get(view.dom)?.drawn(view.state.doc, prev.doc),
        destroy: () => (dom = null),
      };
    },
    appendTransaction: (trs, _old, state) => {
      if (dom && trs.some((tr) => tr.selectionSet || tr.docChanged)) watchers.get(dom)?.ahead(state);
      return null;
    },
  });
}

export const HeldBlocksWatch = Extension.create({
  name: "heldBlocksWatch",
  addProseMirrorPlugins: () => [heldBlocksPlugin()],
});

/**
 * Holds back the top-level blocks of `dom`; `quietly` runs the marking, which the editor must not
 * take for an edit of the note.
 */
export function holdBackBlocks(dom: HTMLElement, quietly: (mark: () => void) => void = (mark) => mark()): HeldBlocks {
  placeRule();
  dom.setAttribute(kHolding, "");
  let shown = 0;
  let frame = 0;
  let ended = false;
  const unholdAll = () => {
    const children = dom.children;
    quietly(() => {
      for (let i = 0; i < children.length; i++) if (children[i].hasAttribute(kHeldMark)) children[i].removeAttribute(kHeldMark);
    });
  };
  // The release near the view: how it stops.
  let stopNear: (() => void) | null = null;
  const end = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    ended = true;
    dom.removeAttribute(kHolding);
    stopNear?.();
    stopNear = null;
  };
  const blocks: HeldBlocks = {
    showFirst(count) {
      if (ended) return;
      shown = count;
      const show: Element[] = [];
      const hold: Element[] = [];
      // Walked by siblings: the count of children is worked out anew after each change of them,
      // by a walk over all of them.
      let block = dom.firstElementChild;
      for (let i = 0; i < count && block; i++, block = block.nextElementSibling) if (block.hasAttribute(kHeldMark)) show.push(block);
      // The blocks appended since the last call are the unmarked ones at the end. A block the
      // editor draws anew among the held ones shows: harmless, and rare enough not to walk for.
      const lastShown = block ? block.previousElementSibling : dom.lastElementChild;
      for (let last = dom.lastElementChild; last && last !== lastShown && !last.hasAttribute(kHeldMark); last = last.previousElementSibling) hold.push(last);
      if (!show.length && !hold.length) return;
      quietly(() => {
        for (const el of show) el.removeAttribute(kHeldMark);
        for (const el of hold) el.setAttribute(kHeldMark, "");
      });
    },
    release() {
      if (!ended) end();
      unholdAll();
    },
    releaseGradually(done) {
      if (ended) return done?.();
      let at = shown;
      const step = () => {
        frame = 0;
        const children = dom.children;
        quietly(() => {
          for (let n = 0; n < kRevealPerFrame && at < children.length; at++) {
            if (!children[at].hasAttribute(kHeldMark)) continue;
            children[at].removeAttribute(kHeldMark);
            n++;
          }
        });
        if (at < children.length) {
          frame = requestAnimationFrame(step);
          return;
        }
        // Blocks moved behind the share's place by an edit meanwhile: a walk of the marks alone.
        blocks.release();
        done?.();
      };
      step();
    },
    releaseNearView(view, scroller) {
      if (ended) return;
      if (!scroller) return blocks.releaseGradually();
      // The note is whole: nothing marks it as loading any more.
      dom.removeAttribute(kHolding);
      const children = dom.children;
      const doc = () => view.state.doc;
      // The held blocks are the last `held` ones, and only they carry the mark.
      let held = Math.max(0, children.length - shown);
      // Their share of the note's positions, which sizes the space that stands for them.
      let heldSize = 0;
      const measureHeld = () => {
        const d = doc();
        heldSize = 0;
        for (let i = d.childCount - held; i < d.childCount; i++) heldSize += d.child(i).nodeSize;
      };
      // Marks exactly the last `held` blocks: after a change that reached them, or at the start.
      const remark = () => {
        const from = children.length - held;
        quietly(() => {
          for (let i = 0; i < children.length; i++) {
            const el = children[i];
            if (i < from) {
              if (el.hasAttribute(kHeldMark)) el.removeAttribute(kHeldMark);
            } else if (!el.hasAttribute(kHeldMark)) el.setAttribute(kHeldMark, "");
          }
        });
        measureHeld();
      };
      remark();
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
        space.style.height = `${Math.round(perPosition > 0 ? heldSize * perPosition : held * 24)}px`;
      };
      sizeSpace();
      const drawUpTo = (count: number) => {
        const d = doc();
        const from = children.length - held;
        const to = Math.min(children.length, Math.max(from, count));
        if (to <= from) return;
        quietly(() => {
          for (let i = from; i < to; i++) {
            children[i].removeAttribute(kHeldMark);
            if (i < d.childCount) heldSize -= d.child(i).nodeSize;
          }
        });
        held -= to - from;
        if (held <= 0) return blocks.release();
        sizeSpace();
      };
      const step = () => {
        frame = 0;
        if (ended || view.isDestroyed) return;
        // A hidden editor (the source shown instead) draws nothing; its space comes back in view.
        if (!space.getClientRects().length) return;
        const port = scroller.getBoundingClientRect();
        const spaceTop = space.getBoundingClientRect().top;
        const drawnSize = doc().content.size - heldSize;
        const drawnHeight = spaceTop - dom.getBoundingClientRect().top;
        if (drawnSize > 0 && drawnHeight > 0) perPosition = drawnHeight / drawnSize;
        if (spaceTop - port.bottom > kAheadViews * Math.max(port.height, 200)) return sizeSpace();
        drawUpTo(children.length - held + kRevealPerFrame);
        if (!ended) frame = requestAnimationFrame(step);
      };
      const soon = () => {
        if (!frame && !ended) frame = requestAnimationFrame(step);
      };
      // The block of the selection's end in `state`, counted on the page from its end: the
      // blocks held are the last ones, whatever changed before them.
      const ahead = (state: EditorState) => {
        const d = state.doc;
        const at = children.length - (d.childCount - d.resolve(Math.min(state.selection.to, d.content.size)).index(0));
        if (at >= children.length - held) drawUpTo(at + kPastSelection);
      };
      const drawn = (now: PmNode, prev: PmNode) => {
        if (ended) return;
        if (now !== prev) {
          // An edit before the held blocks leaves them as they were; one among them (a replace
          // of every match, a note read again) draws them anew, without their mark.
          let same = 0;
          while (same < held && same < now.childCount && same < prev.childCount && now.child(now.childCount - 1 - same) === prev.child(prev.childCount - 1 - same)) same++;
          if (same < held) {
            held = Math.min(held, now.childCount);
            remark();
          }
        }
        if (!ended) ahead(view.state as EditorState);
        soon();
      };
      const watch = { ahead: (state: EditorState) => !ended && ahead(state), drawn };
      watchers.set(dom, watch);
      scroller.addEventListener("scroll", soon, { passive: true });
      const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(soon);
      resized?.observe(space);
      resized?.observe(scroller);
      stopNear = () => {
        if (watchers.get(dom) === watch) watchers.delete(dom);
        scroller.removeEventListener("scroll", soon);
        resized?.disconnect();
        space.remove();
      };
      soon();
    },
  };
  return blocks;
}
