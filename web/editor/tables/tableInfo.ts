import type { EditorState, Transaction } from "@tiptap/pm/state";
import { isInTable, selectedRect } from "@tiptap/pm/tables";

// Where the selection sits in a table, and the column alignment command. The alignment lives on
// every cell of a column; the serialiser writes the Markdown alignment row from the first row.

export type ColumnAlign = "left" | "center" | "right";

export interface TableInfo {
  /** Position of the table node. */
  pos: number;
  rows: number;
  cols: number;
  /** Top row and left column of the selected cell rectangle. */
  row: number;
  col: number;
  /** The alignment of the first row's cell in that column. */
  align: ColumnAlign | null;
}

const asAlign = (value: unknown): ColumnAlign | null =>
  value === "left" || value === "center" || value === "right" ? value : null;

export function tableInfo(state: EditorState): TableInfo | null {
  if (!isInTable(state)) return null;
  let rect;
  try {
    rect = selectedRect(state);
  } catch {
    return null;
  }
  const { map, table, tableStart, left, top } = rect;
  const first = table.nodeAt(map.map[left]);
  return {
    pos: tableStart - 1,
    rows: map.height,
    cols: map.width,
    row: top,
    col: left,
    align: asAlign(first?.attrs.align),
  };
}

/**
 * Sets the alignment of the selected columns in every row; asking for the alignment the column
 * already has clears it, so each button toggles.
 */
export function setColumnAlign(align: ColumnAlign) {
  return (state: EditorState, dispatch?: (tr: Transaction) => void): boolean => {
    const info = tableInfo(state);
    if (!info) return false;
    if (!dispatch) return true;
    const { map, table, tableStart, left, right } = selectedRect(state);
    const next = info.align === align ? null : align;
    const seen = new Set<number>();
    const tr = state.tr;
    for (let row = 0; row < map.height; row++) {
      for (let col = left; col < right; col++) {
        const at = map.map[row * map.width + col];
        if (seen.has(at)) continue;
        seen.add(at);
        const cell = table.nodeAt(at);
        if (cell && cell.attrs.align !== next) tr.setNodeMarkup(tableStart + at, null, { ...cell.attrs, align: next });
      }
    }
    dispatch(tr);
    return true;
  };
}
