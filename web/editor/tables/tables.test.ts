import { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { CellSelection } from "@tiptap/pm/tables";
import { afterEach, describe, expect, it } from "vitest";
import { documentToMarkdown } from "../documentToMarkdown";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";
import type { SourceMap } from "../sourceMap";
import { runTableCommand, tableCommandEnabled, type TableCommandId } from "./tableCommands";
import { tableInfo } from "./tableInfo";
import { placeTableToolbar } from "./toolbarPlacement";

let editors: Editor[] = [];
afterEach(() => {
  editors.forEach((e) => e.destroy());
  editors = [];
});

/** An editor loaded the way the note pane loads a note, with its source map keyed. */
function load(text: string) {
  const parsed = markdownToDocument(text, editorExtensions);
  const editor = new Editor({ extensions: editorExtensions, content: parsed.doc });
  editors.push(editor);
  const source: SourceMap | null = parsed.source;
  editor.state.doc.forEach((child, _o, i) => {
    if (source) source.blocks[i].key = JSON.stringify(child.toJSON());
  });
  const save = () => documentToMarkdown(editor.getJSON(), { source, frontmatterBlock: parsed.frontmatterBlock });
  return { editor, save };
}

/** Puts the caret in the text of a cell (the n-th cell with that text). */
function caretIn(editor: Editor, cellText: string, nth = 0) {
  let found = -1;
  let seen = 0;
  editor.state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if ((node.type.name === "tableCell" || node.type.name === "tableHeader") && node.textContent === cellText) {
      if (seen++ === nth) found = pos + 2;
    }
    return true;
  });
  expect(found).toBeGreaterThan(0);
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, found)));
}

const note = "# Plan\n\n|a|b|\n|:-|--:|\n|1|2|\n\nBetween.\n\n| x | y |\n| --- | :-: |\n| 3 | 4 |\n";
const run = (editor: Editor, id: TableCommandId) => expect(runTableCommand(editor, id)).toBe(true);

describe("table commands write Markdown", () => {
  it.each<[TableCommandId, string, string]>([
    ["rowBelow", "3", "| x | y |\n| --- | :---: |\n| 3 | 4 |\n|  |  |"],
    ["rowAbove", "3", "| x | y |\n| --- | :---: |\n|  |  |\n| 3 | 4 |"],
    ["colLeft", "y", "| x |  | y |\n| --- | --- | :---: |\n| 3 |  | 4 |"],
    ["colRight", "y", "| x | y |  |\n| --- | :---: | --- |\n| 3 | 4 |  |"],
    ["deleteCol", "x", "| y |\n| :---: |\n| 4 |"],
    ["deleteRow", "3", "| x | y |\n| --- | :---: |"],
    ["alignRight", "x", "| x | y |\n| ---: | :---: |\n| 3 | 4 |"],
    ["alignCenter", "4", "| x | y |\n| --- | --- |\n| 3 | 4 |"],
  ])("%s in the second table keeps the first byte for byte", (id, cell, second) => {
    const { editor, save } = load(note);
    caretIn(editor, cell);
    run(editor, id);
    expect(save()).toBe(`# Plan\n\n|a|b|\n|:-|--:|\n|1|2|\n\nBetween.\n\n${second}\n`);
  });

  it("deleting a table leaves the rest untouched", () => {
    const { editor, save } = load(note);
    caretIn(editor, "1");
    run(editor, "deleteTable");
    expect(save()).toBe("# Plan\n\nBetween.\n\n| x | y |\n| --- | :-: |\n| 3 | 4 |\n");
  });

  it("a row added below the header row is a body row", () => {
    const { editor, save } = load("| h | i |\n| - | - |\n| 1 | 2 |\n");
    caretIn(editor, "h");
    run(editor, "rowBelow");
    const rows = editor.state.doc.firstChild!;
    expect(rows.child(1).firstChild!.type.name).toBe("tableCell");
    expect(markdownToDocument(save(), editorExtensions).doc.content![0].content!.length).toBe(3);
  });
});

describe("column alignment", () => {
  it("aligns every column of a two-column selection, then the same button clears it", () => {
    const { editor, save } = load("| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n");
    const cells: number[] = [];
    editor.state.doc.descendants((node, pos) => {
      if (node.type.name === "tableCell" && ["1", "2"].includes(node.textContent)) cells.push(pos);
    });
    editor.view.dispatch(editor.state.tr.setSelection(CellSelection.create(editor.state.doc, cells[0], cells[1])));
    run(editor, "alignCenter");
    expect(save()).toBe("| a | b | c |\n| :---: | :---: | --- |\n| 1 | 2 | 3 |\n");
    expect(tableInfo(editor.state)).toMatchObject({ col: 0, row: 1, align: "center" });
    run(editor, "alignCenter");
    expect(save()).toBe("| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n");
  });

  it("fails outside a table", () => {
    const { editor } = load("Just text.\n");
    expect(runTableCommand(editor, "alignLeft")).toBe(false);
    expect(tableInfo(editor.state)).toBeNull();
  });
});

describe("table information", () => {
  it("reports the cell, the size and the column's alignment, and what may be done there", () => {
    const { editor } = load("| a | b |\n| :-- | --- |\n");
    caretIn(editor, "a");
    const info = tableInfo(editor.state)!;
    expect(info).toMatchObject({ rows: 1, cols: 2, row: 0, col: 0, align: "left" });
    expect(editor.state.doc.nodeAt(info.pos)?.type.name).toBe("table");
    expect((["rowAbove", "rowBelow", "deleteRow", "deleteCol"] as const).map((id) => tableCommandEnabled(id, info))).toEqual([
      false,
      true,
      false,
      true,
    ]);
  });
});

describe("table toolbar placement", () => {
  const pane = { top: 100, bottom: 700, left: 0, right: 1000 };
  const bar = { width: 40, height: 300 };

  it("sits right of a table that leaves room, clamped inside the pane", () => {
    expect(placeTableToolbar({ top: 50, bottom: 400, left: 100, right: 600 }, pane, bar, 1000)).toEqual({
      orientation: "vertical",
      top: 108,
      left: 608,
      visible: true,
    });
  });

  it("goes right of the text column beside a table narrower than it, or above when the column leaves no room", () => {
    const narrowTable = { top: 200, bottom: 260, left: 100, right: 300 };
    expect(placeTableToolbar(narrowTable, pane, bar, 1000, 800)).toMatchObject({ orientation: "vertical", left: 808 });
    expect(placeTableToolbar(narrowTable, pane, bar, 1000, 960)).toMatchObject({ orientation: "horizontal", left: 100 });
  });

  it("goes above a table at the right edge, and hides once the table scrolled away", () => {
    const wide = { width: 34, height: 320 };
    const table = { top: 300, bottom: 500, left: 20, right: 990 };
    expect(placeTableToolbar(table, pane, wide, 1000)).toMatchObject({ orientation: "horizontal", top: 258, left: 20, visible: true });
    expect(placeTableToolbar({ ...table, top: -300, bottom: 120 }, pane, wide, 1000).visible).toBe(false);
    expect(placeTableToolbar({ ...table, top: 720, bottom: 900 }, pane, wide, 1000).visible).toBe(false);
  });
});
