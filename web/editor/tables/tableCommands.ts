import type { Editor } from "@tiptap/core";
import { defineStrings } from "../strings";
import { setColumnAlign, type ColumnAlign, type TableInfo } from "./tableInfo";

// The table commands that the context menu and the table toolbar share: label, when they are
// available, and what they do on the editor.

export const tableText = defineStrings(
  {
    table: "Table",
    rowAbove: "Insert row above",
    rowBelow: "Insert row below",
    colLeft: "Insert column left",
    colRight: "Insert column right",
    deleteRow: "Delete row",
    deleteCol: "Delete column",
    deleteTable: "Delete table",
    alignLeft: "Align column left",
    alignCenter: "Centre column",
    alignRight: "Align column right",
  },
  {
    table: "Tabel",
    rowAbove: "Sisipkan baris di atas",
    rowBelow: "Sisipkan baris di bawah",
    colLeft: "Sisipkan kolom di kiri",
    colRight: "Sisipkan kolom di kanan",
    deleteRow: "Hapus baris",
    deleteCol: "Hapus kolom",
    deleteTable: "Hapus tabel",
    alignLeft: "Rata kiri kolom",
    alignCenter: "Tengahkan kolom",
    alignRight: "Rata kanan kolom",
  },
);

export type TableCommandId =
  | "rowAbove"
  | "rowBelow"
  | "colLeft"
  | "colRight"
  | "deleteRow"
  | "deleteCol"
  | "deleteTable"
  | "alignLeft"
  | "alignCenter"
  | "alignRight";

export function tableCommandEnabled(id: TableCommandId, info: TableInfo): boolean {
  switch (id) {
    case "rowAbove":
      return info.row > 0;
    case "deleteRow":
      return info.rows > 1;
    case "deleteCol":
      return info.cols > 1;
    default:
      return true;
  }
}

const alignOf: Partial<Record<TableCommandId, ColumnAlign>> = { alignLeft: "left", alignCenter: "center", alignRight: "right" };

export function tableCommandActive(id: TableCommandId, info: TableInfo): boolean {
  const align = alignOf[id];
  return align !== undefined && info.align === align;
}

/** Runs a table command with the focus kept in the editor; false when it did not apply. */
export function runTableCommand(editor: Editor, id: TableCommandId): boolean {
  const chain = editor.chain().focus();
  const align = alignOf[id];
  if (align) return chain.command(({ state, dispatch }) => setColumnAlign(align)(state, dispatch)).run();
  switch (id) {
    case "rowAbove":
      return chain.addRowBefore().run();
    case "rowBelow":
      return chain.addRowAfter().run();
    case "colLeft":
      return chain.addColumnBefore().run();
    case "colRight":
      return chain.addColumnAfter().run();
    case "deleteRow":
      return chain.deleteRow().run();
    case "deleteCol":
      return chain.deleteColumn().run();
    default:
      return chain.deleteTable().run();
  }
}
