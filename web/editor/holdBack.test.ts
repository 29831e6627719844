import { afterEach, describe, expect, it, vi } from "vitest";
import { holdBackBlocks, kHeldMark, kRevealPerFrame } from "./holdBack";

const blocks = (n: number) => {
  const dom = document.body.appendChild(document.createElement("div"));
  add(dom, n);
  return dom;
};
const add = (dom: HTMLElement, n: number) => {
  for (let i = 0; i < n; i++) dom.appendChild(document.createElement("p")).textContent = `block ${dom.children.length}`;
};
const shown = (dom: HTMLElement) => [...dom.children].map((el) => getComputedStyle(el).display !== "none");
const hidden = (dom: HTMLElement) => shown(dom).filter((s) => !s).length;

/** Runs the frame callbacks by hand, one frame at a time. */
function frames() {
  const queue: FrameRequestCallback[] = [];
  const spy = vi.spyOn(window, "requestAnimationFrame").mockImplementation((f) => queue.push(f));
  return {
    next: () => queue.splice(0).forEach((f) => f(0)),
    pending: () => queue.length > 0,
    restore: () => spy.mockRestore(),
  };
}

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe("holdBackBlocks", () => {
  it("shows the first blocks and holds those appended after them, through edits of the first ones, and draws all once released", () => {
    const dom = blocks(3);
    const held = holdBackBlocks(dom);
    held.showFirst(2);
    expect(shown(dom)).toEqual([true, true, false]);
    add(dom, 2);
    held.showFirst(2);
    expect(shown(dom)).toEqual([true, true, false, false, false]);
    // A block made in the first ones shows; one removed there moves the held ones down.
    dom.insertBefore(document.createElement("p"), dom.children[1]);
    held.showFirst(3);
    expect(shown(dom)).toEqual([true, true, true, false, false, false]);
    dom.removeChild(dom.children[0]);
    held.showFirst(2);
    expect(shown(dom)).toEqual([true, true, false, false, false]);
    held.release();
    expect(shown(dom)).toEqual([true, true, true, true, true]);
    expect(dom.hasAttribute("data-qm-held")).toBe(false);
  });

  it("touches only the blocks appended since, never the ones it holds already", () => {
    const dom = blocks(3);
    const quietly = vi.fn((mark: () => void) => mark());
    const held = holdBackBlocks(dom, quietly);
    held.showFirst(1);
    const changes = new MutationObserver(() => {});
    changes.observe(dom, { attributes: true, subtree: true });
    add(dom, 50);
    held.showFirst(1);
    expect(changes.takeRecords().filter((r) => r.type === "attributes").length).toBeLessThanOrEqual(50);
    held.showFirst(1);
    expect(changes.takeRecords()).toHaveLength(0);
    // Every mark goes on or off through `quietly`, which keeps the editor from reading it as an edit.
    expect(quietly.mock.calls.length).toBeLessThanOrEqual(2);
    expect(hidden(dom)).toBe(52);
    changes.disconnect();
  });

  it("draws the held blocks again a share per frame and ends with no change that restyles every block at once", () => {
    const dom = blocks(2);
    const held = holdBackBlocks(dom);
    held.showFirst(2);
    add(dom, 3 * kRevealPerFrame + 10);
    held.showFirst(2);
    const frame = frames();
    // A style sheet put on or taken off the page, or a change of the editor's element that a rule
    // reads, restyles every block in one frame; a block's own mark restyles that block alone.
    const changes = new MutationObserver(() => {});
    changes.observe(document.documentElement, { attributes: true, childList: true, subtree: true });
    const perFrame: number[] = [];
    const done = vi.fn();
    held.releaseGradually(done);
    for (;;) {
      const records = changes.takeRecords();
      expect(records.filter((r) => r.type === "childList")).toEqual([]);
      const ofBlocks = records.filter((r) => r.target !== dom);
      expect(new Set(ofBlocks.map((r) => r.attributeName))).toEqual(new Set(ofBlocks.length ? [kHeldMark] : []));
      for (const r of records.filter((r) => r.target === dom)) {
        const rules = [...document.styleSheets].flatMap((s) => [...s.cssRules].map((rule) => rule.cssText));
        const reads = new RegExp(`\\[${r.attributeName}[\\]=~|^$*]`);
        expect(rules.filter((text) => reads.test(text))).toEqual([]);
      }
      perFrame.push(ofBlocks.length);
      if (!frame.pending()) break;
      frame.next();
    }
    frame.restore();
    expect(done).toHaveBeenCalledTimes(1);
    expect(Math.max(...perFrame)).toBeLessThanOrEqual(kRevealPerFrame);
    expect(perFrame.reduce((a, b) => a + b)).toBe(3 * kRevealPerFrame + 10);
    expect(hidden(dom)).toBe(0);
    expect(dom.hasAttribute("data-qm-held")).toBe(false);
    changes.disconnect();
  });

  it("draws every held block in the end, those an edit moved behind the share's place too", () => {
    const dom = blocks(1);
    const held = holdBackBlocks(dom);
    held.showFirst(1);
    add(dom, kRevealPerFrame * 2);
    held.showFirst(1);
    const frame = frames();
    held.releaseGradually();
    // An edit in the shown blocks moves the held ones one place up between two frames.
    dom.removeChild(dom.firstChild!);
    frame.next();
    frame.next();
    frame.restore();
    expect(hidden(dom)).toBe(0);
  });
});
