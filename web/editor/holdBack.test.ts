import { describe, expect, it, vi } from "vitest";
import { holdBackBlocks, kRevealPerFrame } from "./holdBack";

describe("holdBackBlocks", () => {
  it("shows the first blocks only, follows a change of their count and draws all once released", () => {
    const dom = document.body.appendChild(document.createElement("div"));
    for (let i = 0; i < 5; i++) dom.appendChild(document.createElement("p")).textContent = `block ${i}`;
    const shown = () => [...dom.children].map((el) => getComputedStyle(el).display !== "none");
    const held = holdBackBlocks(dom);
    held.showFirst(2);
    expect(shown()).toEqual([true, true, false, false, false]);
    held.showFirst(3);
    expect(shown()).toEqual([true, true, true, false, false]);
    // A block the editor draws anew among the held ones stays held.
    dom.replaceChild(document.createElement("p"), dom.children[4]);
    dom.removeChild(dom.children[0]);
    held.showFirst(2);
    expect(shown()).toEqual([true, true, false, false]);
    held.release();
    expect(shown()).toEqual([true, true, true, true]);
    expect(dom.hasAttribute("data-qm-held")).toBe(false);
    expect(document.head.querySelector("style")).toBeNull();
  });

  it("holds back the blocks appended meanwhile, marking only what the editor lets it, and draws them again a share per frame", async () => {
    const dom = document.body.appendChild(document.createElement("div"));
    const add = (n: number) => {
      for (let i = 0; i < n; i++) dom.appendChild(document.createElement("p"));
    };
    const hidden = () => [...dom.children].filter((el) => getComputedStyle(el).display === "none").length;
    add(3);
    const quietly = vi.fn((mark: () => void) => mark());
    const held = holdBackBlocks(dom, quietly);
    held.showFirst(1);
    add(kRevealPerFrame + 10);
    held.showFirst(1);
    expect(hidden()).toBe(kRevealPerFrame + 12);
    // The appended blocks are held without being touched.
    expect(quietly).toHaveBeenCalledTimes(1);
    const done = vi.fn();
    held.releaseGradually(done);
    // The first share at once, the rest on the next frame.
    expect(hidden()).toBe(12);
    expect(done).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(done).toHaveBeenCalled());
    expect(hidden()).toBe(0);
    expect(dom.hasAttribute("data-qm-held")).toBe(false);
    dom.remove();
  });
});
