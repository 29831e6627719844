import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { documentToMarkdown } from "../documentToMarkdown";
import { markdownToDocument } from "../markdownToDocument";
import type { SourceMap } from "../sourceMap";
import { editorExtensions } from "./extensions";
import { mixedListTasks } from "./mixedListTasks";

let editors: Editor[] = [];
afterEach(() => {
  editors.forEach((e) => e.destroy());
  editors = [];
});

function load(text: string) {
  const parsed = markdownToDocument(text, editorExtensions);
  const editor = new Editor({ element: document.createElement("div"), extensions: editorExtensions, content: parsed.doc });
  editors.push(editor);
  const source: SourceMap | null = parsed.source;
  editor.state.doc.forEach((child, _o, i) => {
    if (source) source.blocks[i].key = JSON.stringify(child.toJSON());
  });
  const save = () => documentToMarkdown(editor.getJSON(), { source, frontmatterBlock: parsed.frontmatterBlock });
  const boxes = () => [...editor.view.dom.querySelectorAll<HTMLInputElement>("input.qm-mixed-task-box")];
  return { editor, save, boxes };
}

describe("a task among plain list items", () => {
  it.each([
    ["- [ ] travel @2027-02-11\n- item\n", "- [x] travel @2027-02-11\n- item\n"],
    ["Intro.\n\n* item\n* [X] done\n", "Intro.\n\n* item\n* [ ] done\n"],
    ["1. first\n2. [ ] second\n", "1. first\n2. [x] second\n"],
  ])("is drawn as a box that ticks %j, changing only its marker", (text, ticked) => {
    const { save, boxes } = load(text);
    expect(save()).toBe(text);
    expect(boxes()).toHaveLength(1);
    boxes()[0].click();
    expect(save()).toBe(ticked);
    boxes()[0].click();
    expect(save()).toBe(text);
  });

  it("labels the box with the task's text and leaves plain items and task lists alone", () => {
    const { boxes, editor } = load("- [ ] travel\n- item\n- [x] back\n\nThen:\n\n- [ ] only tasks\n");
    expect(boxes().map((b) => [b.getAttribute("aria-label"), b.checked])).toEqual([
      ["travel", false],
      ["back", true],
    ]);
    expect(editor.view.dom.querySelectorAll("li.qm-mixed-task")).toHaveLength(2);
    expect(editor.view.dom.querySelectorAll('li[data-type="taskItem"]')).toHaveLength(1);
  });
});

describe("the check boxes follow edits", () => {
  it("as the block edited is looked at again, and only it", () => {
    const { editor, boxes } = load("- item\n- [ ] one\n\nText.\n\n- plain\n- more\n\n1. [x] done\n2. other\n");
    const shown = () => boxes().map((b) => `${b.checked}:${b.getAttribute("aria-label")}`);
    const expected = () => mixedListTasks(editor.state.doc).map((t) => `${t.checked}:${t.label}`);
    expect(shown()).toEqual(expected());
    const textAt = (needle: string) => {
      let at = -1;
      editor.state.doc.descendants((node, pos) => {
        if (at < 0 && node.isText && node.text!.includes(needle)) at = pos + node.text!.indexOf(needle);
      });
      return at;
    };
    // A new box in the second list, a box lost in the first, typing in the paragraph between.
    editor.view.dispatch(editor.state.tr.insertText("[ ] ", textAt("more")));
    editor.view.dispatch(editor.state.tr.delete(textAt("[ ] one"), textAt("[ ] one") + 1));
    editor.view.dispatch(editor.state.tr.insertText("typed ", textAt("Text.")));
    editor.view.dispatch(editor.state.tr.insertText("x", textAt("[ ] more") + 1, textAt("[ ] more") + 2));
    expect(expected()).toEqual(["true:more", "true:done"]);
    expect(shown()).toEqual(expected());
  });
});
