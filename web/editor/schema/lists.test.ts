import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { documentToMarkdown } from "../documentToMarkdown";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "./extensions";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
  document.body.replaceChildren();
});

function open(text: string, editable = true): HTMLElement {
  const element = document.body.appendChild(document.createElement("div"));
  editor = new Editor({ element, editable, extensions: editorExtensions, content: markdownToDocument(text, editorExtensions).doc });
  return element;
}
const markdown = () => documentToMarkdown(editor!.getJSON(), { source: null, frontmatterBlock: "" });
const tick = (box: HTMLInputElement) => {
  box.checked = !box.checked;
  box.dispatchEvent(new Event("change"));
};

describe("a task item", () => {
  it("is its box and its text, and ticking the box changes only its state in the note", () => {
    const element = open("- [ ] Call Ann\n  - [x] nested\n- [ ] \n");
    const items = [...element.querySelectorAll<HTMLElement>("li[data-type=taskItem]")];
    expect(items.map((li) => [...li.children].map((c) => c.localName))).toEqual([
      ["input", "div"],
      ["input", "div"],
      ["input", "div"],
    ]);
    const boxes = items.map((li) => li.querySelector<HTMLInputElement>(":scope > input")!);
    expect(boxes.map((b) => [b.checked, b.getAttribute("aria-label"), b.contentEditable])).toEqual([
      [false, "Task item checkbox for Call Annnested", "false"],
      [true, "Task item checkbox for nested", "false"],
      [false, "Task item checkbox for empty task item", "false"],
    ]);
    const before = markdown();

    tick(boxes[0]);
    tick(boxes[1]);
    expect(markdown()).toBe(before.replace("- [ ] Call Ann", "- [x] Call Ann").replace("- [x] nested", "- [ ] nested"));
    expect(items.map((li) => li.dataset.checked)).toEqual(["true", "false", "false"]);
    expect(boxes.map((b) => b.checked)).toEqual([true, false, false]);
  });

  it("cannot be ticked in a note that is read only", () => {
    const element = open("- [ ] Call Ann\n", false);
    const before = markdown();
    const box = element.querySelector<HTMLInputElement>("li[data-type=taskItem] > input")!;
    tick(box);
    expect(box.checked).toBe(false);
    expect(markdown()).toBe(before);
  });
});
