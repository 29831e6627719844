import { Editor } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { documentToMarkdown } from "../documentToMarkdown";
import { installEditorHost, type IndexNoteRef } from "../host";
import { MainEditor } from "../MainEditor";
import { markdownToDocument, schemaFor } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";
import { applyLinkField } from "./BubbleToolbar";
import { normalizeLinkUrl } from "./linkUrl";
import { filterSlashItems, slashItems, slashTrigger } from "./slashItems";
import { slashMenuBox } from "./SlashMenu";
import { closeSuggestPopups, hasOpenSuggestPopup, placeSuggestPopup } from "./suggestPopup";

const note = (rel: string): IndexNoteRef => ({ rel, title: "" });

/** The position just after the first occurrence of `needle` in a text block. */
function caretAfter(doc: PmNode, needle: string): number {
  let at = -1;
  doc.descendants((node, pos) => {
    if (at >= 0 || !node.isTextblock) return at < 0;
    const i = node.textContent.indexOf(needle);
    if (i >= 0) at = pos + 1 + i + needle.length;
    return false;
  });
  if (at < 0) throw new Error(`no ${needle} in the document`);
  return at;
}

function stateAt(markdown: string, needle: string): EditorState {
  const { schema } = schemaFor(editorExtensions);
  const doc = schema.nodeFromJSON(markdownToDocument(markdown, editorExtensions).doc);
  return EditorState.create({ doc, selection: TextSelection.create(doc, caretAfter(doc, needle)) });
}

const key = (editor: Editor, name: string) =>
  act(() => {
    editor.view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
  });

describe("slash menu trigger", () => {
  it.each([
    ["/h", "/h", "h"],
    ["/", "/", ""],
    ["Intro\n\n/callout-tip", "/callout-tip", "callout-tip"],
    ["- /quo", "/quo", "quo"],
  ])("opens for %j", (markdown, needle, query) => {
    const state = stateAt(markdown, needle);
    const range = slashTrigger(state);
    expect(range).toEqual({ from: state.selection.$from.start(), to: state.selection.from, query });
  });

  it.each([
    ["a space after the slash", "/ h", "/ h"],
    ["a query of 21 characters", `/${"a".repeat(21)}`, "a".repeat(21)],
    ["a slash after other text", "text /h", "/h"],
    ["a query no item matches", "/zzz", "/zzz"],
    ["a table cell", "| a | b |\n|---|---|\n| /h | c |", "/h"],
    ["a code block", "```\n/h\n```", "/h"],
  ])("stays closed for %s", (_what, markdown, needle) => {
    expect(slashTrigger(stateAt(markdown, needle))).toBeNull();
  });

  it("stays closed over a selection", () => {
    const state = stateAt("/h", "/h");
    const selected = state.apply(state.tr.setSelection(TextSelection.create(state.doc, 1, 3)));
    expect(slashTrigger(selected)).toBeNull();
  });

  it("filters by label, description or id, and a full id names one item", () => {
    const items = slashItems();
    expect(items.map((i) => i.id)).toHaveLength(20);
    expect(filterSlashItems(items, "callout-tip").map((i) => i.id)).toEqual(["callout-tip"]);
    expect(filterSlashItems(items, " KATEX ").map((i) => i.id)).toEqual(["math"]);
    expect(filterSlashItems(items, "")).toHaveLength(20);
  });
});

describe("slash menu box", () => {
  it.each([
    ["wide, room below", { top: 100, left: 50 }, { innerWidth: 1200, innerHeight: 900 }, { top: 100, left: 50, width: 280, maxHeight: 320 }],
    ["wide, near the right edge", { top: 100, left: 1100 }, { innerWidth: 1200, innerHeight: 900 }, { top: 100, left: 904, width: 280, maxHeight: 320 }],
    ["flips above near the bottom", { top: 700, left: 50, lineTop: 672 }, { innerWidth: 1200, innerHeight: 900 }, { top: 344, left: 50, width: 280, maxHeight: 320 }],
    ["narrow window", { top: 80, left: 200 }, { innerWidth: 400, innerHeight: 700, visualHeight: 300 }, { top: 80, left: 16, width: 368, maxHeight: 160 }],
  ])("%s", (_what, position, win, expected) => expect(slashMenuBox(position, win)).toEqual(expected));

  it.each([
    // One match is a short box: it fits under a caret low in the window, where the largest box would not.
    ["one match low in the window stays under the caret", { top: 700, left: 50, lineTop: 672 }, 900, 74, 700],
    ["no room below: it ends just over the caret's line", { top: 860, left: 50, lineTop: 832 }, 900, 74, 750],
    ["a tall box near the top never leaves the window", { top: 200, left: 50, lineTop: 172 }, 420, 210, 16],
  ])("%s", (_what, position, innerHeight, drawn, top) =>
    expect(slashMenuBox(position, { innerWidth: 1200, innerHeight }, drawn).top).toBe(top),
  );
});

describe("slash menu in the editor", () => {
  function setup() {
    const store = { text: "Intro\n", flush: null as (() => void) | null };
    const view = render(
      <MainEditor
        rel="Slash.md"
        text={store.text}
        settings={{ autosaveMs: 60_000 }}
        isActiveNote={() => true}
        onDirty={() => {}}
        onContent={(t) => (store.text = t)}
        onSave={async () => {}}
        registerFlush={(fn) => (store.flush = fn)}
      />,
    );
    const editor = async () => {
      let ed: Editor | undefined;
      await waitFor(() => {
        ed = (view.container.querySelector(".ProseMirror") as unknown as { editor?: Editor } | null)?.editor;
        expect(ed?.state.doc.textContent).toBe("Intro");
      });
      return ed!;
    };
    const typeLine = (ed: Editor, text: string) =>
      act(() => {
        ed.chain().focus().insertContentAt(ed.state.doc.content.size, { type: "paragraph", content: [{ type: "text", text }] }).run();
      });
    const serialized = () => {
      act(() => store.flush?.());
      return store.text;
    };
    return { editor, typeLine, serialized };
  }

  it("shows the matching items and runs the chosen one with Enter, replacing the slash and query", async () => {
    const { editor, typeLine } = setup();
    const ed = await editor();
    typeLine(ed, "/quo");
    const list = await screen.findByRole("listbox", { name: "Slash commands" });
    expect(within(list).getAllByRole("option").map((o) => o.textContent)).toEqual(["QuoteCapture a block quote"]);
    expect(list.getAttribute("aria-activedescendant")).toBe("slash-opt-quote");
    key(ed, "Enter");
    expect(screen.queryByRole("listbox", { name: "Slash commands" })).toBeNull();
    expect(ed.state.doc.lastChild?.type.name).toBe("blockquote");
    expect(ed.state.doc.textContent).toBe("Intro");
  });

  it("moves cyclically, closes on Escape, and inserts a callout with its starter text", async () => {
    const { editor, typeLine, serialized } = setup();
    const ed = await editor();
    typeLine(ed, "/callout");
    const list = await screen.findByRole("listbox", { name: "Slash commands" });
    expect(within(list).getAllByRole("option")).toHaveLength(4);
    key(ed, "ArrowUp");
    expect(list.getAttribute("aria-activedescendant")).toBe("slash-opt-callout-idea");
    key(ed, "ArrowDown");
    key(ed, "ArrowDown");
    expect(list.getAttribute("aria-activedescendant")).toBe("slash-opt-callout-tip");
    key(ed, "Enter");
    expect(serialized()).toBe("Intro\n\n> [!TIP]\n> Pro tip: \n");

    typeLine(ed, "/h");
    await screen.findByRole("listbox", { name: "Slash commands" });
    key(ed, "Escape");
    expect(screen.queryByRole("listbox", { name: "Slash commands" })).toBeNull();
    expect(ed.state.doc.lastChild?.textContent).toBe("/h");
  });

  it("closes when the editor loses the focus", async () => {
    const { editor, typeLine } = setup();
    const ed = await editor();
    typeLine(ed, "/h");
    await screen.findByRole("listbox", { name: "Slash commands" });
    act(() => ed.commands.blur());
    await waitFor(() => expect(screen.queryByRole("listbox", { name: "Slash commands" })).toBeNull());
  });
});

describe("suggestion menus", () => {
  let editor: Editor;
  beforeEach(() => {
    installEditorHost({
      indexNotes: () => [note("plan.md"), note("work/plan.md"), note("Other.md")],
      indexTags: () => [{ tag: "tasks", count: 3 }],
    });
  });
  afterEach(() => {
    editor?.destroy();
    installEditorHost({});
  });

  function open(markdown: string) {
    const parsed = markdownToDocument(markdown, editorExtensions);
    editor = new Editor({ element: document.createElement("div"), extensions: editorExtensions, content: parsed.doc });
    return parsed;
  }
  const typeAt = (needle: string, text: string) =>
    act(() => {
      editor.chain().focus().insertContentAt(caretAfter(editor.state.doc, needle), { type: "text", text }).run();
    });
  const rows = () => [...document.querySelectorAll(".qm-suggest-row")].map((r) => r.querySelector(".qm-suggest-title")?.textContent);
  const markdown = (parsed: ReturnType<typeof open>) =>
    documentToMarkdown(editor.getJSON(), { source: null, frontmatterBlock: parsed.frontmatterBlock });

  it("inserts the chosen note as a wiki link with the typed heading and alias", async () => {
    const parsed = open("See\n");
    typeAt("See", " [[plan#Q3|Mine");
    await waitFor(() => expect(rows()).toEqual(["plan", "plan"]));
    const listbox = document.querySelector(".qm-suggest");
    expect(listbox?.getAttribute("aria-label")).toBe("Link to a note");
    key(editor, "ArrowDown");
    expect(document.querySelector('[data-selected="true"] .qm-suggest-detail')?.textContent).toBe("work");
    key(editor, "Enter");
    await waitFor(() => expect(hasOpenSuggestPopup()).toBe(false));
    expect(markdown(parsed)).toBe("See [[work/plan#Q3|Mine]] \n");
  });

  it("creates a link to a missing note that keeps its alias", async () => {
    const parsed = open("Go\n");
    typeAt("Go", " [[Road map|the plan");
    await waitFor(() => expect(rows()).toEqual(["Create “Road map”"]));
    key(editor, "Tab");
    expect(markdown(parsed)).toBe("Go [[Road map|the plan]] \n");
  });

  it("offers a note that reaches the index while the menu is open, and stops listening once closed", async () => {
    let notes = [note("Other.md")];
    const listeners = new Set<() => void>();
    installEditorHost({
      indexNotes: () => notes,
      subscribeIndex: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    });
    const parsed = open("See\n");
    typeAt("See", " [[proj");
    await waitFor(() => expect(rows()).toEqual(["Create “proj”"]));
    notes = [note("Other.md"), note("Project plan.md")];
    act(() => listeners.forEach((listener) => listener()));
    expect(rows()).toEqual(["Project plan", "Create “proj”"]);
    const [menuListener] = [...listeners];
    key(editor, "Enter");
    await waitFor(() => expect(hasOpenSuggestPopup()).toBe(false));
    expect(listeners.has(menuListener)).toBe(false);
    expect(markdown(parsed)).toBe("See [[Project plan]] \n");
  });

  it("offers tags after a space but not inside a heading or after a letter", async () => {
    const parsed = open("# Title\n\nOne\n\nTwo\n");
    typeAt("Title", " #ta");
    typeAt("One", "a#ta");
    await new Promise((r) => setTimeout(r, 0));
    expect(hasOpenSuggestPopup()).toBe(false);
    typeAt("Two", " #ta");
    await waitFor(() => expect(rows()).toEqual(["#tasks", "Create #ta"]));
    key(editor, "Enter");
    expect(markdown(parsed)).toBe("# Title #ta\n\nOnea#ta\n\nTwo #tasks \n");
  });

  it("adds no second space before a space that follows, and lets Enter end a tag typed out in full", async () => {
    const parsed = open("See now\n\nTagged\n");
    act(() => {
      editor.chain().focus().insertContentAt(caretAfter(editor.state.doc, "See"), { type: "text", text: " [[Oth" }).run();
    });
    await waitFor(() => expect(rows()[0]).toBe("Other"));
    key(editor, "Enter");
    await waitFor(() => expect(hasOpenSuggestPopup()).toBe(false));
    expect(markdown(parsed)).toBe("See [[Other]] now\n\nTagged\n");
    typeAt("Tagged", " #tasks");
    await waitFor(() => expect(rows()[0]).toBe("#tasks"));
    key(editor, "Enter");
    await waitFor(() => expect(hasOpenSuggestPopup()).toBe(false));
    expect(editor.state.doc.childCount).toBe(3);
    expect(markdown(parsed)).toBe("See [[Other]] now\n\nTagged #tasks\n");
  });

  it("closes every open menu on request and leaves the keys to the editor", async () => {
    open("x\n");
    typeAt("x", " [[pl");
    await waitFor(() => expect(hasOpenSuggestPopup()).toBe(true));
    closeSuggestPopups();
    expect(hasOpenSuggestPopup()).toBe(false);
    expect(document.querySelector(".qm-suggest")).toBeNull();
    key(editor, "Enter");
    expect(editor.state.doc.textContent).toBe("x [[pl");
  });

  it("places the menu below the trigger, or above when only that has room", () => {
    const win = { innerWidth: 1000, innerHeight: 800 };
    expect(placeSuggestPopup({ top: 100, bottom: 120, left: 50 }, 220, win)).toEqual({ top: 126, left: 50 });
    expect(placeSuggestPopup({ top: 700, bottom: 720, left: 900 }, 220, win)).toEqual({ top: 474, left: 680 });
    expect(placeSuggestPopup({ top: 100, bottom: 700, left: 2 }, 220, win)).toEqual({ top: 706, left: 8 });
  });
});

describe("bubble menu link field", () => {
  it.each([
    ["example.com", "https://example.com"],
    ["  sub.example.co.uk/path?q=1 ", "https://sub.example.co.uk/path?q=1"],
    ["HTTP://Example.com", "HTTP://Example.com"],
    ["mailto:me@example.com", "mailto:me@example.com"],
    ["ftp://example.com", null],
    ["tel:+123456", null],
    ["javascript:alert(1)", null],
    ["not a url", null],
    ["localhost", null],
  ])("normalises %j", (input, expected) => expect(normalizeLinkUrl(input)).toBe(expected));

  it("sets, rejects and removes a link at the selection", () => {
    const toast = vi.fn();
    installEditorHost({ toast });
    const ed = new Editor({ element: document.createElement("div"), extensions: editorExtensions, content: "<p>word here</p>" });
    try {
      ed.commands.setTextSelection({ from: 1, to: 5 });
      expect(applyLinkField(ed, "example.org")).toBe(true);
      expect(ed.getAttributes("link").href).toBe("https://example.org");
      expect(applyLinkField(ed, "tel:1")).toBe(false);
      expect(toast).toHaveBeenCalledWith("warning", "Invalid URL", "Please enter a valid HTTP, HTTPS, or mailto URL.");
      expect(ed.getAttributes("link").href).toBe("https://example.org");
      expect(applyLinkField(ed, "  ")).toBe(true);
      expect(ed.isActive("link")).toBe(false);
    } finally {
      ed.destroy();
      installEditorHost({});
    }
  });
});
