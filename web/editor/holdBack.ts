// While a long note loads, the blocks appended after its first piece stay out of the page's
// rendering: each drawn block makes every following frame cost more, so drawing them as they
// came made the load quadratic. They are drawn together once the note is whole.

let held = 0;

export interface HeldBlocks {
  /** Shows the first `count` top-level blocks and holds back the rest. */
  showFirst(count: number): void;
  /** Draws every block again. */
  release(): void;
}

export function holdBackBlocks(dom: HTMLElement): HeldBlocks {
  const token = String(++held);
  const style = document.createElement("style");
  dom.setAttribute("data-qm-held", token);
  document.head.appendChild(style);
  let shown = -1;
  return {
    showFirst(count) {
      if (count === shown) return;
      shown = count;
      style.textContent = `[data-qm-held="${token}"] > :nth-child(n + ${count + 1}) { display: none !important; }`;
    },
    release() {
      style.remove();
      if (dom.getAttribute("data-qm-held") === token) dom.removeAttribute("data-qm-held");
    },
  };
}
