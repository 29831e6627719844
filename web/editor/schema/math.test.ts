import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installEditorHost } from "../host";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "./extensions";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
  document.body.replaceChildren();
  installEditorHost({});
});

function openMathEditor(markdown: string) {
  const element = document.createElement("div");
  document.body.append(element);
  editor = new Editor({ element, extensions: editorExtensions, content: markdownToDocument(markdown, editorExtensions).doc });
  const math = element.querySelector(".qm-math-block, .qm-math-inline") as HTMLElement;
  math.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  return math.querySelector(".qm-math-editor") as HTMLInputElement | HTMLTextAreaElement;
}

const latexes = () => {
  const found: string[] = [];
  editor!.state.doc.descendants((n) => void (n.type.name.startsWith("math") && found.push(String(n.attrs.latex))));
  return found;
};

describe("Escape in the equation editor", () => {
  it.each([
    ["a block", "$$\nE = mc^2\n$$\n"],
    ["an inline formula", "Energy $E = mc^2$ here\n"],
  ])("in %s cancels, returns the caret to the note and offers the typed change back", (_, markdown) => {
    const toast = vi.fn();
    installEditorHost({ toast });
    const field = openMathEditor(markdown);
    field.value = "E = mc^3";
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));

    expect(latexes()).toEqual(["E = mc^2"]);
    expect(editor!.view.dom.contains(document.activeElement)).toBe(true);
    expect(toast).toHaveBeenCalledTimes(1);
    const [kind, title, , , action] = toast.mock.calls[0];
    expect([kind, title, action.label]).toEqual(["info", "Equation edit cancelled", "Restore edit"]);

    action.run();
    expect(latexes()).toEqual(["E = mc^3"]);
  });

  it("says nothing when the formula was not changed, and restores nothing once the note changed it", () => {
    const toast = vi.fn();
    installEditorHost({ toast });
    let field = openMathEditor("$$\nx\n$$\n");
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(toast).not.toHaveBeenCalled();

    const math = editor!.view.dom.querySelector(".qm-math-block") as HTMLElement;
    math.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    field = math.querySelector(".qm-math-editor") as HTMLTextAreaElement;
    field.value = "y";
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    editor!.commands.command(({ tr }) => {
      tr.setNodeMarkup(0, undefined, { latex: "z" });
      return true;
    });
    toast.mock.calls[0][4].run();
    expect(latexes()).toEqual(["z"]);
  });
});
