import { Editor } from "@tiptap/core";
import { fireEvent, render } from "@testing-library/react";
import { TextSelection } from "@tiptap/pm/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";
import { tableInfo } from "../tables/tableInfo";
import { createContextMenuController, kNativeWaitMs, readNativePayload } from "./controller";
import { EditorContextMenu } from "./EditorContextMenu";
import { installEditorHost } from "../host";
import { bridgesSpellingMenu, contextMenuEntries, placeContextMenu, wantsCustomMenu, type MenuEntry, type MenuState } from "./menuModel";

const select = vi.fn(async () => null);

const payload = { requestId: "cm_7", suggestions: [{ id: 3, label: "their" }], addToDictionaryId: 9 };

describe("context menu controller", () => {
  afterEach(() => vi.useRealTimers());

  function setup() {
    vi.useFakeTimers();
    const open = vi.fn();
    const ack = vi.fn(async () => null);
    return { open, ack, c: createContextMenuController({ open, ack }) };
  }

  it("opens with the suggestions when they arrive within the wait, acknowledging them", () => {
    const { open, ack, c } = setup();
    c.request({ x: 10, y: 20 });
    vi.advanceTimersByTime(kNativeWaitMs - 1);
    c.nativePayload(payload);
    expect(ack).toHaveBeenCalledWith("cm_7");
    expect(open).toHaveBeenCalledTimes(1);
    expect(open).toHaveBeenCalledWith({ x: 10, y: 20 }, payload);
    vi.advanceTimersByTime(1000);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("opens without them after the wait, and ignores a payload nobody asked for", () => {
    const { open, ack, c } = setup();
    c.nativePayload(payload);
    expect(ack).not.toHaveBeenCalled();
    c.request({ x: 1, y: 2 });
    vi.advanceTimersByTime(kNativeWaitMs);
    expect(open).toHaveBeenCalledWith({ x: 1, y: 2 }, null);
    c.closed();
    c.nativePayload(payload);
    expect(ack).not.toHaveBeenCalled();
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("keeps working when the acknowledgement fails", async () => {
    vi.useFakeTimers();
    const open = vi.fn();
    const c = createContextMenuController({ open, ack: () => Promise.reject(new Error("gone")) });
    c.request({ x: 0, y: 0 });
    c.nativePayload(payload);
    await Promise.resolve();
    expect(open).toHaveBeenCalledWith({ x: 0, y: 0 }, payload);
  });

  it.each([
    [{ requestId: "cm_1", suggestions: [] }, { requestId: "cm_1", suggestions: [] }],
    [{ requestId: "cm_2", suggestions: [{ id: 1, label: "a" }, { id: "x" }], x: 3 }, { requestId: "cm_2", suggestions: [{ id: 1, label: "a" }] }],
    [{ suggestions: [] }, null],
    ["cm_3", null],
  ])("reads the event payload %j", (value, expected) => expect(readNativePayload(value)).toEqual(expected));
});

const base: MenuState = { native: null, selectionEmpty: false, table: null, active: new Set() };
const ids = (entries: MenuEntry[]) =>
  entries.map((e) =>
    e.kind === "divider" ? "|" : e.kind === "formats" ? "formats" : e.kind === "native" ? `native:${e.dictionary ? "dict" : e.label}` : `${e.id}${e.disabled ? "(off)" : ""}`,
  );

describe("context menu entries", () => {
  const plain = ["formats", "cut", "copy", "paste", "|", "taskList", "bulletList", "orderedList", "blockquote", "codeBlock", "insertTable", "insertDivider", "|", "copyNote"];

  it("offers clipboard, format and block commands on text", () => {
    expect(ids(contextMenuEntries(base))).toEqual(plain);
  });

  it("puts the spelling suggestions and the dictionary entry on top", () => {
    expect(ids(contextMenuEntries({ ...base, native: payload })).slice(0, 4)).toEqual(["native:their", "native:dict", "|", "formats"]);
    expect(ids(contextMenuEntries({ ...base, native: { requestId: "cm_1", suggestions: [] } }))).toEqual(plain);
  });

  it("turns Copy into Copy line and disables Cut without a selection", () => {
    const entries = contextMenuEntries({ ...base, selectionEmpty: true });
    expect(entries.find((e) => e.kind === "action" && e.id === "cut")).toMatchObject({ disabled: true });
    expect(entries.find((e) => e.kind === "action" && e.id === "copy")).toMatchObject({ copyLine: true });
  });

  it("adds the table commands in a table, disabling what the cell does not allow", () => {
    const table = { pos: 0, rows: 1, cols: 1, row: 0, col: 0, align: null };
    expect(ids(contextMenuEntries({ ...base, table })).slice(12, 21)).toEqual([
      "|",
      "rowAbove(off)",
      "rowBelow",
      "colLeft",
      "colRight",
      "deleteRow(off)",
      "deleteCol(off)",
      "deleteTable",
      "|",
    ]);
  });

  it("marks the active formats and blocks", () => {
    const entries = contextMenuEntries({ ...base, active: new Set(["bold", "h2", "bulletList"]) });
    const formats = entries.find((e) => e.kind === "formats");
    expect(formats?.kind === "formats" && formats.formats.filter((f) => f.active).map((f) => f.id)).toEqual(["bold", "h2"]);
    expect(entries.find((e) => e.kind === "action" && e.id === "bulletList")).toMatchObject({ active: true });
  });
});

describe("context menu placement and use", () => {
  it.each([
    [{ x: 100, y: 100 }, { x: 100, y: 100 }],
    [{ x: 990, y: 700 }, { x: 762, y: 407 }],
    [{ x: -5, y: 3.6 }, { x: 8, y: 8 }],
  ])("places a menu opened at %j at %j", (at, expected) => {
    expect(placeContextMenu(at, { width: 230, height: 385 }, { width: 1000, height: 800 })).toEqual(expected);
  });

  const mouse = { rawMode: false, shiftKey: false, pointerType: "mouse", narrow: false, inSpecialTarget: false };
  it.each([
    ["a mouse in the wide layout", mouse, true],
    ["Shift held", { ...mouse, shiftKey: true }, false],
    ["raw mode", { ...mouse, rawMode: true }, false],
    ["a touch on plain text", { ...mouse, pointerType: "touch" }, false],
    ["a touch on a table", { ...mouse, pointerType: "touch", inSpecialTarget: true }, true],
    ["a mouse in the narrow layout", { ...mouse, narrow: true }, false],
  ])("%s", (_name, facts, expected) => expect(wantsCustomMenu(facts)).toBe(expected));

  // Only a desktop window host hands a spelling menu over; everywhere else the menu opens at once.
  it.each([
    ["the GTK window on Linux", { os: "linux", isMobile: false }, "webkit", true],
    ["the window on Windows", { os: "windows", isMobile: false }, "webkit", true],
    ["a browser on the loopback bridge", { os: "linux", isMobile: false }, "http", false],
    ["a phone window", { os: "linux", isMobile: true }, "webkit", false],
    ["a macOS window", { os: "macos", isMobile: false }, "webkit", false],
  ] as const)("waits for a native spelling menu in %s: %s", (_name, platform, kind, expected) =>
    expect(bridgesSpellingMenu(platform, kind)).toBe(expected),
  );
});

describe("context menu view", () => {
  let editor: Editor | null = null;
  beforeEach(() => installEditorHost({ contextMenuSelect: select }));
  afterEach(() => {
    editor?.destroy();
    select.mockClear();
    installEditorHost({});
  });

  function show(text: string, native: typeof payload | null = payload, caret?: number) {
    editor = new Editor({ extensions: editorExtensions, content: markdownToDocument(text, editorExtensions).doc });
    if (caret !== undefined) editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, caret)));
    const onClose = vi.fn();
    const view = render(<EditorContextMenu editor={editor} position={{ x: 5, y: 5 }} initialNative={native} onClose={onClose} noteMarkdown={() => text} />);
    return { view, onClose, editor };
  }

  it("answers the core once with no choice when Escape closes it", () => {
    const { view, onClose } = show("Teh word.\n");
    const menu = view.getByRole("menu", { name: "Editor context menu" });
    expect(document.activeElement?.textContent).toBe("their");
    fireEvent.keyDown(menu, { key: "Escape" });
    view.unmount();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(select.mock.calls).toEqual([["cm_7", null]]);
  });

  it("answers with the chosen suggestion's id", () => {
    const { view } = show("Teh word.\n");
    fireEvent.click(view.getByRole("menuitem", { name: "their" }));
    view.unmount();
    expect(select.mock.calls).toEqual([["cm_7", 3]]);
  });

  it("confirms copies with success toasts of their own durations", async () => {
    const toasts: unknown[][] = [];
    installEditorHost({ contextMenuSelect: select, toast: (...args: unknown[]) => void toasts.push(args) });
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    let { view } = show("First line\n", null, 3);
    fireEvent.click(view.getByRole("menuitem", { name: /^Copy line/ }));
    view.unmount();
    ({ view } = show("Whole note\n", null, 3));
    fireEvent.click(view.getByRole("menuitem", { name: /^Copy note as Markdown/ }));
    await vi.waitFor(() => expect(toasts).toHaveLength(2));
    expect(writeText.mock.calls).toEqual([["First line"], ["Whole note\n"]]);
    expect(toasts).toEqual([
      ["success", "Copied line", undefined, 1800],
      ["success", "Copied note as Markdown", undefined, 2000],
    ]);
    installEditorHost({});
  });

  it("runs a table command from the menu, with what the cell allows", () => {
    const { view, editor: ed } = show("| a | b |\n| - | - |\n| 1 | 2 |\n", null, 4);
    expect(view.getByRole("menuitem", { name: "Insert row above" })).toHaveProperty("disabled", true);
    fireEvent.click(view.getByRole("menuitem", { name: "Insert row below" }));
    expect(tableInfo(ed.state)?.rows).toBe(3);
    expect(select).not.toHaveBeenCalled();
  });
});
