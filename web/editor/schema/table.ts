import TableBase from "@tiptap/extension-table";
import TableCellBase from "@tiptap/extension-table-cell";
import TableHeaderBase from "@tiptap/extension-table-header";
import TableRow from "@tiptap/extension-table-row";

const alignAttr = {
  align: {
    default: null,
    parseHTML: (el: HTMLElement) => el.getAttribute("align") || el.style.textAlign || null,
    renderHTML: (attrs: { align?: string | null }) =>
      attrs.align ? { align: attrs.align, style: `text-align: ${attrs.align}` } : {},
  },
};

export const Table = TableBase.configure({ resizable: true });
export const TableCell = TableCellBase.extend({
  addAttributes() {
    return { ...this.parent?.(), ...alignAttr };
  },
});
export const TableHeader = TableHeaderBase.extend({
  addAttributes() {
    return { ...this.parent?.(), ...alignAttr };
  },
});
export { TableRow };
