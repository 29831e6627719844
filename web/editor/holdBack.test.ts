import { afterEach, describe, expect, it, vi } from "vitest";
import { Schema } from "@tiptap/pm/model";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import { EditorView } from "@tiptap/pm/view";
import { heldBlocksPlugin, holdBackBlocks, kHeldMark, kRevealPerFrame } from "./holdBack";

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

  describe("once the note is whole, near the view", () => {
    const schema = new Schema({ nodes: { doc: { content: "block+" }, paragraph: { group: "block", content: "text*", toDOM: () => ["p", 0] }, text: {} } });
    const note = (n: number) => {
      const scroller = document.body.appendChild(document.createElement("div"));
      const doc = schema.node("doc", null, Array.from({ length: n }, (_, i) => schema.node("paragraph", null, schema.text(`block ${i}`))));
      const view = new EditorView(scroller, { state: EditorState.create({ doc, plugins: [heldBlocksPlugin()] }) });
      const held = holdBackBlocks(view.dom);
      held.showFirst(5);
      held.releaseNearView(view, scroller);
      const start = (i: number) => {
        let pos = 0;
        for (let k = 0; k < i; k++) pos += view.state.doc.child(k).nodeSize;
        return pos;
      };
      return { view, scroller, start };
    };

    it("holds the blocks after the drawn ones with a space standing for them, through edits before and among them", () => {
      const { view, start } = note(200);
      expect(hidden(view.dom as HTMLElement)).toBe(195);
      expect(view.dom.nextElementSibling?.className).toBe("qm-held-space");
      expect(view.dom.hasAttribute("data-qm-held")).toBe(false);
      // A new block among the drawn ones leaves the held ones as they were.
      view.dispatch(view.state.tr.insert(start(2), schema.node("paragraph", null, schema.text("new"))));
      expect(shown(view.dom as HTMLElement).slice(0, 7)).toEqual([true, true, true, true, true, true, false]);
      expect(hidden(view.dom as HTMLElement)).toBe(195);
      // A change among the held ones (a replace of every match) draws them anew: still held.
      view.dispatch(view.state.tr.insertText("changed ", start(150) + 1).insertText("also ", start(190) + 1));
      expect(hidden(view.dom as HTMLElement)).toBe(195);
      expect(shown(view.dom as HTMLElement).lastIndexOf(true)).toBe(5);
    });

    it("draws the blocks up to the selection and past it when the selection goes among the held ones, and every block with the caret at the end", () => {
      const { view, start } = note(300);
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, start(100) + 2)).scrollIntoView());
      const drawn = shown(view.dom as HTMLElement);
      expect(drawn.lastIndexOf(true)).toBeGreaterThan(100);
      expect(drawn.indexOf(false)).toBe(drawn.lastIndexOf(true) + 1);
      expect(hidden(view.dom as HTMLElement)).toBeGreaterThan(100);
      view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)));
      expect(hidden(view.dom as HTMLElement)).toBe(0);
      expect(document.querySelector(".qm-held-space")).toBeNull();
    });
  });
});
