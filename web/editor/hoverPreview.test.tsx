import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { editorHost, installEditorHost } from "./host";
import { placePreview, useHoverPreview } from "./hoverPreview";
import { LinkHoverPreview } from "./LinkHoverPreview";

const box = (top: number, bottom: number, left = 100) => ({ left, top, right: left + 40, bottom, width: 40, height: bottom - top });
const view = { width: 800, height: 600 };

describe("placing the preview card", () => {
  it.each([
    ["fits below", box(100, 120), 200, { top: 126, left: 100, placement: "below" }],
    ["no room below, more above", box(500, 520), 200, { top: 294, left: 100, placement: "above" }],
    // Fits on neither side: the roomier side wins and the card is held inside the window.
    ["fits nowhere, more room below", box(280, 300), 500, { top: 92, left: 100, placement: "below" }],
    ["fits nowhere, more room above", box(320, 340), 500, { top: 8, left: 100, placement: "above" }],
    ["pushed in from the right edge", box(100, 120, 700), 100, { top: 126, left: 452, placement: "below" }],
    ["pushed in from the left edge", box(100, 120, -20), 100, { top: 126, left: 8, placement: "below" }],
  ])("%s", (_name, linkBox, height, expected) => {
    expect(placePreview(linkBox, { width: 340, height }, view)).toEqual(expected);
  });
});

describe("the stand-in excerpt", () => {
  it.each([
    ["---\ntags: [a]\n---\n# Title\n\nFirst **bold** line.\n- [ ] a [[Task|job]]\n", "", "First bold line.\na job"],
    ["# T\n## One\nin one\n### Sub\nin sub\n## Two\nin two\n", "one", "in one\nSub\nin sub"],
    ["```\ncode\n```\nafter code\n", "", "after code"],
  ])("of %j from %j", (raw, heading, expected) => {
    expect(editorHost().noteExcerpt(raw, heading)).toBe(expected);
  });
});

describe("the hover preview store", () => {
  const noteRead = vi.fn(async (rel: string) => ({ raw: rel === "Huge.md" ? "word ".repeat(80_000) : `# ${rel}\nbody of ${rel}` }));
  const anchors: HTMLElement[] = [];
  const anchor = () => {
    const a = document.createElement("a");
    document.body.append(a);
    anchors.push(a);
    return a;
  };
  const hover = (a: HTMLElement, target: string) => useHoverPreview.getState().hover({ target, heading: "", fromRel: "Home.md", anchor: a, y: 0 });
  const shownName = () => useHoverPreview.getState().shown?.name ?? null;

  beforeEach(() => {
    vi.useFakeTimers();
    noteRead.mockClear();
    installEditorHost({
      resolveLink: (target) => (target === "Missing" ? null : `${target}.md`),
      indexEntry: (rel) => ({ rel, title: rel, icon: null, tags: [], wordCount: 1, updatedMs: 1, size: 10 }),
      noteRead,
    });
  });
  afterEach(() => {
    act(() => useHoverPreview.getState().dismiss());
    anchors.splice(0).forEach((a) => a.remove());
    installEditorHost({});
    vi.useRealTimers();
  });

  it("opens after 380 ms, switches after 90 ms, and survives leaving and coming back within 140 ms", async () => {
    const a = anchor();
    const b = anchor();
    hover(a, "One");
    await vi.advanceTimersByTimeAsync(370);
    expect(shownName()).toBeNull();
    await vi.advanceTimersByTimeAsync(20);
    expect(shownName()).toBe("One");

    useHoverPreview.getState().leave();
    hover(b, "Two");
    await vi.advanceTimersByTimeAsync(95);
    expect(shownName()).toBe("Two");

    useHoverPreview.getState().leave();
    await vi.advanceTimersByTimeAsync(100);
    hover(b, "Two");
    await vi.advanceTimersByTimeAsync(200);
    expect(shownName()).toBe("Two");
    useHoverPreview.getState().leave();
    await vi.advanceTimersByTimeAsync(150);
    expect(shownName()).toBeNull();
  });

  it("reads a cached note once but a very long note on every hover; a missing note reads nothing", async () => {
    for (const target of ["Small", "Small", "Huge", "Huge", "Missing"]) {
      const a = anchor();
      hover(a, target);
      await vi.advanceTimersByTimeAsync(400);
      useHoverPreview.getState().dismiss();
    }
    expect(noteRead.mock.calls.map((c) => c[0])).toEqual(["Small.md", "Huge.md", "Huge.md"]);
  });

  it("drops a request whose link left the page, and ignores a dismiss from another link", async () => {
    const a = anchor();
    hover(a, "One");
    a.remove();
    await vi.advanceTimersByTimeAsync(400);
    expect(shownName()).toBeNull();

    const b = anchor();
    hover(b, "Two");
    await vi.advanceTimersByTimeAsync(400);
    useHoverPreview.getState().dismiss(anchor());
    expect(shownName()).toBe("Two");
    useHoverPreview.getState().dismiss(b);
    expect(shownName()).toBeNull();
  });

  it("shows the card for the link, describes the link by it, and goes at the first key press", async () => {
    render(<LinkHoverPreview />);
    const a = anchor();
    act(() => hover(a, "Missing"));
    await act(() => vi.advanceTimersByTimeAsync(400));
    const card = document.getElementById("qm-link-preview")!;
    expect(card.hidden).toBe(false);
    expect(card.textContent).toContain("Not written yet. Click the link to create this note.");
    expect(a.getAttribute("aria-describedby")).toBe("qm-link-preview");
    expect(card.dataset.placement).toBe("below");

    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "x" })));
    expect(card.hidden).toBe(true);
    expect(a.hasAttribute("aria-describedby")).toBe(false);
  });
});
