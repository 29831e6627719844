import { Editor } from "@tiptap/core";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { documentToMarkdown } from "../documentToMarkdown";
import { markdownToDocument } from "../markdownToDocument";
import { kEagerPositions } from "./codeHighlight";
import { editorExtensions } from "./extensions";

// The page's watch of the view, driven by hand: a block comes near when the test says so.
const watchedNow = new Set<Element>();
let report: ((entries: Partial<IntersectionObserverEntry>[]) => void) | null = null;
class WatchByHand {
  constructor(callback: (entries: Partial<IntersectionObserverEntry>[]) => void) {
    report = callback;
  }
  observe(el: Element) {
    watchedNow.add(el);
  }
  unobserve(el: Element) {
    watchedNow.delete(el);
  }
  disconnect() {}
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const settle = async () => {
  await frame();
  await Promise.resolve();
};

let editor: Editor | null = null;
beforeEach(() => vi.stubGlobal("IntersectionObserver", WatchByHand));
afterEach(() => {
  editor?.destroy();
  editor = null;
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

const filler = `${"Words of a long paragraph. ".repeat(Math.ceil(kEagerPositions / 27) + 10)}\n`;
const text = ["```js\nconst first = 1;\n```\n", filler, "```js\nconst second = 2;\n```\n", "```python\nthird = 3\n```\n"].join("\n");

function open(): HTMLElement[] {
  const element = document.body.appendChild(document.createElement("div"));
  editor = new Editor({ element, extensions: editorExtensions, content: markdownToDocument(text, editorExtensions).doc });
  return [...element.querySelectorAll<HTMLElement>(".qm-codeblock")];
}
const tokens = (block: Element) => block.querySelectorAll("code [class^=hljs-]").length;
const markdown = () => documentToMarkdown(editor!.getJSON(), { source: null, frontmatterBlock: "" });
const near = async (block: Element) => {
  report?.([{ target: block, isIntersecting: true }]);
  // Highlights come at most one batch a tenth of a second.
  await vi.waitFor(() => expect(tokens(block)).toBeGreaterThan(0));
};
const codePos = (n: number) => {
  let found = -1;
  let seen = 0;
  editor!.state.doc.descendants((node, pos) => {
    if (node.type.name === "codeBlock" && seen++ === n) found = pos;
    return found < 0;
  });
  return found;
};

describe("code highlighting near the view", () => {
  it("highlights the note's first blocks and those the view comes near, with the same text and write-back", async () => {
    const blocks = open();
    const written = markdown();
    await settle();
    expect(blocks.map(tokens).map((n) => n > 0)).toEqual([true, false, false]);
    expect(blocks.map((b) => b.querySelector("code")!.textContent)).toEqual(["const first = 1;", "const second = 2;", "third = 3"]);
    expect(watchedNow.has(blocks[2])).toBe(true);

    await near(blocks[2]);
    expect(blocks.map(tokens).map((n) => n > 0)).toEqual([true, false, true]);
    expect(blocks[2].querySelector("code")!.textContent).toBe("third = 3");
    // Once near, a block is watched no more.
    expect(watchedNow.has(blocks[2])).toBe(false);
    expect(editor!.can().undo()).toBe(false);
    expect(markdown()).toBe(written);
  });

  it("keeps a near block highlighted through its edits and leaves a far one plain through them", async () => {
    const blocks = open();
    await settle();
    await near(blocks[2]);
    const before = tokens(blocks[2]);
    editor!.commands.insertContentAt(codePos(2) + 1, "x = 'a'\n");
    editor!.commands.insertContentAt(codePos(1) + 1, "let y = 'b';\n");
    await settle();
    expect(tokens(blocks[2])).toBeGreaterThan(before);
    expect(tokens(blocks[1])).toBe(0);
    // A new language draws the block anew, highlighted in it.
    editor!.view.dispatch(editor!.state.tr.setNodeAttribute(codePos(2), "language", "js"));
    await vi.waitFor(() => expect(tokens(document.querySelectorAll(".qm-codeblock")[2])).toBeGreaterThan(0));
    expect(tokens(document.querySelectorAll(".qm-codeblock")[1])).toBe(0);
  });

  it("highlights every block for a print", async () => {
    const blocks = open();
    await settle();
    window.dispatchEvent(new Event("beforeprint"));
    expect(blocks.map(tokens).every((n) => n > 0)).toBe(true);
  });
});
