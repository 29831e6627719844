import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { codeLanguages } from "../codeLanguages";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "./extensions";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
  document.body.replaceChildren();
});

describe("the code block's language picker", () => {
  it("holds its own language alone until opened, then the whole list, and sets the language picked", () => {
    const element = document.body.appendChild(document.createElement("div"));
    const text = "```js\na\n```\n\n```brainfunk\nb\n```\n\n```\nc\n```\n";
    editor = new Editor({ element, extensions: editorExtensions, content: markdownToDocument(text, editorExtensions).doc });
    const pickers = [...element.querySelectorAll<HTMLSelectElement>(".qm-codeblock-bar select")];
    expect(pickers.map((p) => [p.options.length, p.value, p.selectedOptions[0].textContent])).toEqual([
      [1, "javascript", "JavaScript"],
      [1, "brainfunk", "brainfunk"],
      [1, "", "Plain text"],
    ]);

    const unknown = pickers[1];
    unknown.dispatchEvent(new FocusEvent("focus"));
    expect(unknown.options.length).toBe(codeLanguages().length + 2);
    expect([unknown.options[1].value, unknown.value]).toEqual(["brainfunk", "brainfunk"]);
    pickers[2].dispatchEvent(new MouseEvent("mousedown"));
    pickers[2].value = "python";
    pickers[2].dispatchEvent(new Event("change"));
    const languages: unknown[] = [];
    editor.state.doc.forEach((n) => void languages.push(n.attrs.language));
    expect(languages).toEqual(["js", "brainfunk", "python"]);
  });

  // Each block is highlighted as it is drawn, which on a busy machine takes seconds for them all.
  it("draws no language list for any of 2,000 code blocks until one is opened, and then for that one alone", { timeout: 60_000 }, () => {
    const element = document.body.appendChild(document.createElement("div"));
    const text = Array.from({ length: 2000 }, (_, i) => `\`\`\`${i % 2 ? "js" : "python"}\nconst a${i} = ${i};\n\`\`\`\n`).join("\n");
    editor = new Editor({ element, extensions: editorExtensions, content: markdownToDocument(text, editorExtensions).doc });
    const pickers = element.querySelectorAll<HTMLSelectElement>(".qm-codeblock-bar select");
    expect(pickers).toHaveLength(2000);
    expect(element.querySelectorAll("option")).toHaveLength(2000);
    pickers[1235].dispatchEvent(new MouseEvent("pointerdown"));
    expect(element.querySelectorAll("option")).toHaveLength(1999 + codeLanguages().length + 1);
    expect(pickers[1235].value).toBe("javascript");
  });
});
