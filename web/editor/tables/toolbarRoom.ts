import type { EditorState, Transaction } from "@tiptap/pm/state";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

// While the table tools sit above a table, that table gets the room for them (a class whose
// style sheet widens the gap above it), so that the tools never cover the block before it.

export const kToolbarRoomClass = "qm-table-tools-room";
const key = new PluginKey<number | null>("qmTableToolbarRoom");

export function toolbarRoomPlugin(): Plugin<number | null> {
  return new Plugin<number | null>({
    key,
    state: {
      init: () => null,
      apply(tr, pos) {
        const asked = tr.getMeta(key) as { pos: number | null } | undefined;
        if (asked) return asked.pos;
        if (pos === null) return null;
        const mapped = tr.mapping.mapResult(pos);
        return mapped.deleted ? null : mapped.pos;
      },
    },
    props: {
      decorations(state) {
        const pos = key.getState(state) ?? null;
        const node = pos === null ? null : state.doc.nodeAt(pos);
        if (pos === null || node?.type.name !== "table") return null;
        return DecorationSet.create(state.doc, [Decoration.node(pos, pos + node.nodeSize, { class: kToolbarRoomClass })]);
      },
    },
  });
}

export const toolbarRoomKey = key;

/** The transaction that gives the table at `pos` the room (null takes it away), or none when nothing changes. */
export function setToolbarRoom(state: EditorState, pos: number | null): Transaction | null {
  if (!key.get(state) || (key.getState(state) ?? null) === pos) return null;
  return state.tr.setMeta(key, { pos }).setMeta("addToHistory", false);
}
