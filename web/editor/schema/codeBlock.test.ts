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

const languagesOf = (e: Editor) => {
  const languages: unknown[] = [];
  e.state.doc.forEach((n) => void languages.push(n.attrs.language));
  return languages;
};

describe("the code block's language picker", () => {
  it("is a button naming its language until opened, then the whole list, and sets the language picked", () => {
    const element = document.body.appendChild(document.createElement("div"));
    const text = "```js\na\n```\n\n```brainfunk\nb\n```\n\n```\nc\n```\n";
    editor = new Editor({ element, extensions: editorExtensions, content: markdownToDocument(text, editorExtensions).doc });
    const buttons = [...element.querySelectorAll<HTMLButtonElement>(".qm-codeblock-bar button.qm-codeblock-lang")];
    expect(buttons.map((b) => [b.textContent, b.getAttribute("aria-label"), b.tabIndex])).toEqual([
      ["JavaScript", "Code language", -1],
      ["brainfunk", "Code language", -1],
      ["Plain text", "Code language", -1],
    ]);
    expect(element.querySelectorAll("select, input, textarea")).toHaveLength(0);

    // Each of the events that opens it puts the filled list in its place, focused.
    buttons[1].dispatchEvent(new FocusEvent("focus"));
    const unknown = element.querySelector<HTMLSelectElement>(".qm-codeblock-bar select")!;
    expect(buttons[1].isConnected).toBe(false);
    expect(unknown.options.length).toBe(codeLanguages().length + 2);
    expect([unknown.options[1].value, unknown.value, unknown.tabIndex, unknown.getAttribute("aria-label")]).toEqual(["brainfunk", "brainfunk", -1, "Code language"]);
    expect(document.activeElement).toBe(unknown);

    const press = new MouseEvent("mousedown", { cancelable: true });
    buttons[2].dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    const plain = element.querySelectorAll<HTMLSelectElement>(".qm-codeblock-bar select")[1];
    expect(plain.value).toBe("");
    expect(document.activeElement).toBe(plain);
    plain.value = "python";
    plain.dispatchEvent(new Event("change"));
    expect(languagesOf(editor)).toEqual(["js", "brainfunk", "python"]);
    // Drawn closed again with the new language.
    expect(element.querySelectorAll(".qm-codeblock-lang")[1].textContent).toBe("Python");

    buttons[0].dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown" }));
    const js = element.querySelector<HTMLSelectElement>(".qm-codeblock-bar select")!;
    expect(js.value).toBe("javascript");
    js.value = "";
    js.dispatchEvent(new Event("change"));
    expect(languagesOf(editor)).toEqual([null, "brainfunk", "python"]);
  });

  // Each block is highlighted as it is drawn, which on a busy machine takes seconds for them all.
  it("draws no form control nor language list for any of 2,000 code blocks until one is opened, and then for that one alone", { timeout: 60_000 }, () => {
    const element = document.body.appendChild(document.createElement("div"));
    const text = Array.from({ length: 2000 }, (_, i) => `\`\`\`${i % 2 ? "js" : "python"}\nconst a${i} = ${i};\n\`\`\`\n`).join("\n");
    editor = new Editor({ element, extensions: editorExtensions, content: markdownToDocument(text, editorExtensions).doc });
    const buttons = element.querySelectorAll<HTMLButtonElement>(".qm-codeblock-lang");
    expect(buttons).toHaveLength(2000);
    expect(element.querySelectorAll("select, option")).toHaveLength(0);
    buttons[1235].dispatchEvent(new MouseEvent("mousedown", { cancelable: true }));
    expect(element.querySelectorAll("select")).toHaveLength(1);
    expect(element.querySelectorAll("option")).toHaveLength(codeLanguages().length + 1);
    expect(element.querySelector("select")!.value).toBe("javascript");
  });
});
