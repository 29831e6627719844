// While a long note loads, the blocks appended after its first piece stay out of the page's
// rendering: each drawn block makes every following frame cost more, so drawing them as they
// came made the load quadratic. Each held block carries a mark of its own, so that appending
// blocks restyles only the new ones (a rule by position restyled every block each time), and once
// the note is whole they are drawn again a share per frame, so that no frame draws them all.

let held = 0;

/** How many held blocks are drawn again in one frame. */
export const kRevealPerFrame = 400;

const kMark = "data-qm-held-block";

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
  style.textContent = `[data-qm-held="${token}"] > [${kMark}] { display: none !important; }`;
  dom.setAttribute("data-qm-held", token);
  document.head.appendChild(style);
  let shown = 0;
  let frame = 0;
  const unmark = (from: number, to: number) => {
    for (let i = from; i < to && i < dom.children.length; i++) dom.children[i].removeAttribute(kMark);
  };
  const end = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    style.remove();
    if (dom.getAttribute("data-qm-held") === token) dom.removeAttribute("data-qm-held");
  };
  const blocks: HeldBlocks = {
    showFirst(count) {
      quietly(() => {
        unmark(0, count);
        shown = count;
        for (let i = count; i < dom.children.length; i++) {
          const block = dom.children[i];
          if (!block.hasAttribute(kMark)) block.setAttribute(kMark, "");
        }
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
        quietly(() => unmark(at, at + kRevealPerFrame));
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
