import { describe, expect, it } from "vitest";
import { holdBackBlocks } from "./holdBack";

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
    held.release();
    expect(shown()).toEqual([true, true, true, true, true]);
    expect(dom.hasAttribute("data-qm-held")).toBe(false);
    expect(document.head.querySelector("style")).toBeNull();
  });
});
