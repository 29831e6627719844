// While a long note loads, the blocks appended after its first piece stay out of the page's
// rendering: each drawn block makes every following frame cost more, so drawing them as they
// came made the load quadratic. A held block carries a mark that one rule of the page hides; the
// blocks appended with each piece are the ones at the end without it, so each piece and each edit
// costs the first piece's blocks and the appended ones, never a walk to the note's end. Once the
// note is whole the marks come off a share per frame. The rule itself stays on the page for good
// and the editor's element carries nothing it reads: adding, removing or matching it anew would
// restyle every block of the note in one frame (over a second for a note of a MiB).

/** How many held blocks are drawn again in one frame. */
export const kRevealPerFrame = 400;

/** The mark of a held block. */
export const kHeldMark = "data-qm-held-block";
/** On the editor's element while any of its blocks is held; no style reads it. */
const kHolding = "data-qm-held";

let rule: HTMLStyleElement | null = null;

/** Puts the one rule that hides the held blocks on the page, once. */
function placeRule(): void {
  if (rule?.isConnected) return;
  rule = document.createElement("style");
  rule.textContent = `[${kHeldMark}] { display: none !important; }`;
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
}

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
  const end = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    ended = true;
    dom.removeAttribute(kHolding);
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
  };
  return blocks;
}
