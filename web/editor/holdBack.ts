// While a long note loads, the blocks appended after its first piece stay out of the page's
// rendering: each drawn block makes every following frame cost more, so drawing them as they
// came made the load quadratic. It is the shown blocks that carry a mark, and the rule hides every
// other child: a block appended or redrawn by the editor is held without being touched, so each
// piece and each edit costs the first piece's blocks at most, never a walk to the note's end. Once
// the note is whole the held blocks are drawn again a share per frame, so that no frame draws them all.

let held = 0;

/** How many held blocks are drawn again in one frame. */
export const kRevealPerFrame = 400;

const kMark = "data-qm-shown-block";

export interface HeldBlocks {
  /** Shows the first `count` top-level blocks and holds back the rest, those appended since too. */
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
  const token = String(++held);
  const style = document.createElement("style");
  style.textContent = `[data-qm-held="${token}"] > :not([${kMark}]) { display: none !important; }`;
  dom.setAttribute("data-qm-held", token);
  document.head.appendChild(style);
  let shown = 0;
  let frame = 0;
  let ended = false;
  const end = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    ended = true;
    style.remove();
    if (dom.getAttribute("data-qm-held") === token) dom.removeAttribute("data-qm-held");
  };
  const blocks: HeldBlocks = {
    showFirst(count) {
      if (ended) return;
      shown = count;
      const children = dom.children;
      const show: Element[] = [];
      const hold: Element[] = [];
      for (let i = 0; i < count && i < children.length; i++) if (!children[i].hasAttribute(kMark)) show.push(children[i]);
      // Blocks shown before only ever follow the shown ones directly (a block of the first piece
      // removed moves them down), so the walk stops at the first held block.
      for (let i = count; i < children.length && children[i].hasAttribute(kMark); i++) hold.push(children[i]);
      if (!show.length && !hold.length) return;
      quietly(() => {
        for (const block of show) block.setAttribute(kMark, "");
        for (const block of hold) block.removeAttribute(kMark);
      });
    },
    release() {
      end();
      quietly(() => dom.querySelectorAll(`:scope > [${kMark}]`).forEach((block) => block.removeAttribute(kMark)));
    },
    releaseGradually(done) {
      let at = shown;
      const step = () => {
        frame = 0;
        const children = dom.children;
        quietly(() => {
          for (let i = at; i < at + kRevealPerFrame && i < children.length; i++) children[i].setAttribute(kMark, "");
        });
        at += kRevealPerFrame;
        if (at < dom.children.length) frame = requestAnimationFrame(step);
        else {
          blocks.release();
          done?.();
        }
      };
      step();
    },
  };
  return blocks;
}
