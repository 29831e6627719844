import { translate } from "../../app/i18n/translate";
import { deleteEntry } from "../../app/actions/entries";
import { deleteEntries, moveEntries } from "../../app/actions/entryBatch";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { displayName, entriesToMove, topMostEntries } from "../../app/model/treeRules";

// The confirmations and moves that the tree, its menus and drags share.

export function confirmDeleteOne(rel: string, kind: "folder" | "note", done?: () => void): void {
  const name = displayName({ kind, name: rel.split("/").pop() ?? rel });
  useInterfaceStore.getState().setConfirm({
    title: translate(kind === "folder" ? "tree.deleteFolderTitle" : "tree.deleteNoteTitle", { name }),
    body: translate(kind === "folder" ? "tree.deleteFolderBody" : "tree.deleteNoteBody"),
    confirmLabel: translate("tree.delete"),
    destructive: true,
    onConfirm: async () => {
      await deleteEntry(rel);
      done?.();
    },
  });
}

export function confirmDeleteMany(rels: readonly string[], done?: () => void): void {
  const count = rels.length;
  useInterfaceStore.getState().setConfirm({
    title: translate("tree.deleteManyTitle", { count }),
    body: translate("tree.deleteManyBody"),
    confirmLabel: translate("tree.deleteMany", { count }),
    destructive: true,
    onConfirm: async () => {
      const deleted = await deleteEntries(topMostEntries(rels));
      done?.();
      if (deleted) addToast({ title: translate("tree.deletedMany", { count }), variant: "success" });
    },
  });
}

/** Moves the dragged entries into `dest`; true when something moved. */
export async function moveInto(rels: readonly string[], dest: string, label: string): Promise<boolean> {
  const moving = entriesToMove(rels, dest);
  if (moving.length === 0) return false;
  if (!(await moveEntries(moving, dest))) return false;
  if (dest) useInterfaceStore.getState().expandFolder(dest);
  const n = moving.length;
  const title =
    dest === ""
      ? n === 1 ? `Moved ${n} item to the top level` : `Moved ${n} items to the top level`
      : n === 1 ? `Moved ${n} item into '${label}'` : `Moved ${n} items into '${label}'`;
  addToast({ title, variant: "success" });
  return true;
}
