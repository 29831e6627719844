import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { markdownToDocument } from "./markdownToDocument";
import { schemaExtensions } from "./schema/extensions";
import { applyTaskRequest, currentTaskItem, relocateTaskItem } from "./taskDetails";

let editor: Editor | null = null;
afterEach(() => editor?.destroy());

function open(markdown: string): Editor {
  editor = new Editor({ extensions: schemaExtensions, content: markdownToDocument(markdown, schemaExtensions).doc });
  return editor;
}

function caretIn(e: Editor, text: string): void {
  let at = -1;
  e.state.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text?.includes(text)) at = pos + node.text.indexOf(text);
  });
  e.commands.setTextSelection(at);
}

describe("the task under the caret", () => {
  it("writes a new date over the old one in the item's own text", () => {
    const e = open("- [ ] Pay rent @2025-01-01 #home\n- [ ] Other\n");
    caretIn(e, "rent");
    const item = currentTaskItem(e.state)!;
    expect(item.text).toBe("Pay rent @2025-01-01 #home");
    e.view.dispatch(applyTaskRequest(e.state, item, { dueDate: "2025-02-03", dueTime: "09:00", addTags: ["Work"] })!);
    expect(currentTaskItem(e.state)!.text).toBe("Pay rent #home @2025-02-03T09:00 #work");
    expect(e.getText()).toContain("Other");
  });

  it("is no task outside a task list", () => {
    const e = open("Just text\n\n- a bullet\n");
    caretIn(e, "bullet");
    expect(currentTaskItem(e.state)).toBeNull();
  });

  it("is found again by its text after the lines above changed, unless two items hold that text", () => {
    const e = open("- [ ] Call Ann\n- [ ] Buy milk\n");
    caretIn(e, "milk");
    const remembered = currentTaskItem(e.state)!;
    caretIn(e, "Call");
    e.commands.insertContent("Please ");
    expect(relocateTaskItem(e.state.doc, remembered)?.text).toBe("Buy milk");
    e.destroy();
    const twice = open("- [ ] Buy milk now\n- [ ] Buy milk\n- [ ] Buy milk\n");
    caretIn(twice, "now");
    const stale = { ...currentTaskItem(twice.state)!, text: "Buy milk" };
    expect(relocateTaskItem(twice.state.doc, stale)).toBeNull();
  });
});
