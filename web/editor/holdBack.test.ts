import { afterEach, describe, expect, it, vi } from "vitest";
import { Schema, type Node as PmNode } from "@tiptap/pm/model";
import { EditorState, Plugin, TextSelection } from "@tiptap/pm/state";
import { EditorView } from "@tiptap/pm/view";
import { drawAllHeldBlocks, heldBlocksPlugin, holdBackBlocks, kHeldMark, kRevealPerFrame } from "./holdBack";

// A paragraph drawn by the schema, a quote by a view of its own, a rule without content.
const schema = new Schema({
  nodes: {
    doc: { content: "block+" },
    paragraph: { group: "block", content: "text*", toDOM: () => ["p", 0] },
    quote: { group: "block", content: "paragraph+", toDOM: () => ["blockquote", 0] },
    rule: { group: "block", toDOM: () => ["hr"] },
    text: {},
  },
});
const para = (text: string) => schema.node("paragraph", null, text ? schema.text(text) : undefined);
const quote = (text: string) => schema.node("quote", null, [para(text)]);
const blocksFrom = (start: number, n: number) => Array.from({ length: n }, (_, i) => (i % 3 === 2 ? quote(`block ${start + i}`) : para(`block ${start + i}`)));

// A quote drawn by a view a plugin brings, as a table's comes with its column resizing.
const quoteView = new Plugin({
  props: {
    nodeViews: {
      quote: () => {
        const dom = document.createElement("blockquote");
        dom.className = "own-view";
        return { dom, contentDOM: dom };
      },
    },
  },
});

function editor(first: number) {
  const scroller = document.body.appendChild(document.createElement("div"));
  const doc = schema.node("doc", null, blocksFrom(0, first));
  const view = new EditorView(scroller, {
    state: EditorState.create({ doc, plugins: [heldBlocksPlugin(), quoteView] }),
  });
  const append = (nodes: PmNode[]) => view.dispatch(view.state.tr.insert(view.state.doc.content.size, nodes));
  const start = (i: number) => {
    let pos = 0;
    for (let k = 0; k < i; k++) pos += view.state.doc.child(k).nodeSize;
    return pos;
  };
  return { view, scroller, append, start, children: () => [...view.dom.children] as HTMLElement[] };
}

/**
 * Each top-level block on the page: its text, or null when it is held (one empty element, laid
 * out only when it is the first of a run of held blocks, for the whole run).
 */
const page = (view: EditorView) =>
  ([...view.dom.children] as HTMLElement[]).map((el) => {
    if (!el.hasAttribute(kHeldMark)) return el.textContent;
    const first = !el.previousElementSibling?.hasAttribute(kHeldMark);
    expect([el.childNodes.length, getComputedStyle(el).display]).toEqual([0, first ? "block" : "none"]);
    return null;
  });
const heldCount = (view: EditorView) => page(view).filter((t) => t === null).length;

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
  it("draws the blocks appended after the first ones as empty elements, through edits of the first ones, and every block once released", () => {
    const { view, append, start } = editor(3);
    const held = holdBackBlocks(view);
    held.showFirst(3);
    append(blocksFrom(3, 4));
    expect(page(view)).toEqual(["block 0", "block 1", "block 2", null, null, null, null]);
    // Typing and a new block in the first ones show; the held ones stay held.
    view.dispatch(view.state.tr.insertText("!", start(1) + 8));
    view.dispatch(view.state.tr.split(start(1) + 6));
    append(blocksFrom(7, 2));
    expect(page(view).slice(0, 4)).toEqual(["block 0", "block", " 1!", "block 2"]);
    expect(heldCount(view)).toBe(6);
    // A change inside a held block keeps it held; the note itself has it.
    view.dispatch(view.state.tr.insertText("changed ", start(6) + 1));
    expect(heldCount(view)).toBe(6);
    expect(view.state.doc.child(6).textContent).toBe("changed block 5");
    held.release();
    expect(page(view).slice(4)).toEqual(["block 3", "block 4", "changed block 5", "block 6", "block 7", "block 8"]);
    // Each drawn by its own view where it has one.
    expect(view.dom.querySelectorAll("blockquote.own-view")).toHaveLength(2);
    expect(view.dom.hasAttribute("data-qm-held")).toBe(false);
  });

  it("holds a block without content with the others, one run on the page, and draws it as it is", () => {
    const { view, append } = editor(1);
    const held = holdBackBlocks(view);
    held.showFirst(1);
    append([para("before"), schema.node("rule"), para("after")]);
    expect(page(view)).toEqual(["block 0", null, null, null]);
    expect((view.dom.children[1] as HTMLElement).style.getPropertyValue("--qm-held-count")).toBe("3");
    held.release();
    expect(view.dom.children[2].localName).toBe("hr");
    expect(page(view)).toEqual(["block 0", "before", "", "after"]);
  });

  it("draws the held blocks again a share per frame, then ends", () => {
    const { view, append } = editor(2);
    const held = holdBackBlocks(view);
    held.showFirst(2);
    append(blocksFrom(2, 3 * kRevealPerFrame + 10));
    const frame = frames();
    const done = vi.fn();
    const perFrame: number[] = [];
    held.releaseGradually(done);
    for (let before = 3 * kRevealPerFrame + 10; ; ) {
      const now = heldCount(view);
      perFrame.push(before - now);
      before = now;
      if (!frame.pending()) break;
      frame.next();
    }
    frame.restore();
    expect(done).toHaveBeenCalledTimes(1);
    expect(Math.max(...perFrame)).toBeLessThanOrEqual(kRevealPerFrame);
    expect(heldCount(view)).toBe(0);
    expect(view.dom.lastElementChild?.textContent).toBe(`block ${3 * kRevealPerFrame + 11}`);
  });

  it("draws every block for what reads the page's copy of the note: an export, a print", () => {
    for (const take of [(view: EditorView) => drawAllHeldBlocks(view.dom), () => window.dispatchEvent(new Event("beforeprint"))]) {
      const { view, append } = editor(1);
      holdBackBlocks(view).showFirst(1);
      append(blocksFrom(1, 20));
      take(view);
      expect(heldCount(view)).toBe(0);
      expect(view.dom.innerHTML).toContain("block 20");
      view.destroy();
    }
  });

  describe("once the note is whole, near the view", () => {
    const whole = (n: number) => {
      const e = editor(5);
      const held = holdBackBlocks(e.view);
      held.showFirst(5);
      e.append(blocksFrom(5, n - 5));
      held.releaseNearView(e.scroller);
      return e;
    };

    it("holds the blocks after the drawn ones, each of its estimated height, through edits before and among them", () => {
      const { view, start } = whole(200);
      expect(heldCount(view)).toBe(195);
      expect(view.dom.hasAttribute("data-qm-held")).toBe(false);
      // The first held block stands for the run: its count of blocks and their size.
      const run = view.dom.children[5] as HTMLElement;
      expect([run.style.getPropertyValue("--qm-held-count"), run.style.getPropertyValue("--qm-held-n")]).toEqual(["195", String(view.state.doc.content.size - start(5))]);
      view.dispatch(view.state.tr.insert(start(2), para("new")));
      expect(page(view).slice(0, 7)).toEqual(["block 0", "block 1", "new", "block 2", "block 3", "block 4", null]);
      // A change among the held ones (a replace of every match) holds them still.
      view.dispatch(view.state.tr.insertText("changed ", start(150) + 1).insertText("also ", start(190) + 1));
      expect(heldCount(view)).toBe(195);
    });

    it("draws only the blocks around a selection that goes among the held ones, before the page's selection goes there", () => {
      const { view, start } = whole(1000);
      const drawnRuns = () => {
        const runs: [number, number][] = [];
        page(view).forEach((t, i) => {
          if (t === null) return;
          if (runs.length && runs.at(-1)![1] === i) runs.at(-1)![1] = i + 1;
          else runs.push([i, i + 1]);
        });
        return runs;
      };
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, start(500) + 2)).scrollIntoView());
      // Drawn in the update that put the selection there, which the page's selection follows.
      const at = view.domAtPos(view.state.selection.head).node;
      expect((at instanceof Element ? at : at.parentElement)?.closest(".ProseMirror > *")?.textContent).toBe("block 500");
      expect(drawnRuns()).toEqual([[0, 5], [460, 561]]);
      // Ctrl+End: the blocks before its own stay held; typing there lands there.
      view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)));
      expect(drawnRuns()).toEqual([[0, 5], [460, 561], [959, 1000]]);
      view.dispatch(view.state.tr.insertText("!"));
      expect(view.dom.lastElementChild?.textContent).toBe("block 999!");
      // An edit in the first blocks keeps each gap held where it was.
      view.dispatch(view.state.tr.insert(start(1), para("new")));
      expect(drawnRuns()).toEqual([[0, 6], [461, 562], [960, 1001]]);
      // A selection over much of the note draws around its ends only; an export draws every block.
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1, view.state.doc.content.size - 1)));
      expect(heldCount(view)).toBeGreaterThan(0);
      drawAllHeldBlocks(view.dom);
      expect(heldCount(view)).toBe(0);
    });
  });
});
