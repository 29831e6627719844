import { commands } from "../../app/core/commands";
import type { Values } from "../../app/i18n/translate";
import { createFolder, createNote, duplicateNote } from "../../app/actions/entries";
import { revealLabel } from "../../app/stores/platformInfo";
import { useConfigStore } from "../../app/stores/configStore";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import type { TreeNode } from "../../app/stores/notesStore";
import type { EntryAction } from "../contribution";
import { homeCards } from "./homeCards";

/** What the file tree knows when it offers the actions of an entry. */
export interface FileEntryContext {
  /** The tree's selection; the entry acts for all of it when it is part of a larger one. */
  selection: string[];
  pinned: string[];
  t: (key: string, values?: Values) => string;
  onRename: () => void;
  onDelete: () => void;
  onDeleteSelected: () => void;
  onCreated: (rel: string) => void;
}

const divider: EntryAction = { label: "", divider: true, run: () => undefined };

/** The actions on a note or folder of the file tree, in menu order. */
export function fileEntryActions(node: TreeNode, context: FileEntryContext): EntryAction[] {
  const { selection, pinned, t } = context;
  const multiple = selection.length > 1 && selection.includes(node.rel);
  const count = selection.length;
  const setPinned = (list: string[]) => useConfigStore.getState().setUi({ pinnedNotes: list });
  const items: EntryAction[] = [];

  if (node.kind === "folder") {
    const inFolder = (create: () => Promise<string | null>) => async () => {
      useInterfaceStore.getState().expandFolder(node.rel);
      const rel = await create();
      if (rel) context.onCreated(rel);
    };
    items.push(
      { label: t("files.newNoteHere"), run: inFolder(() => createNote(node.rel)) },
      { label: t("files.newHandwritingHere"), run: inFolder(() => createNote(node.rel, "Handwriting")) },
      { label: t("files.newSubfolder"), run: inFolder(() => createFolder(node.rel)) },
    );
  } else if (multiple) {
    const notes = selection.filter((r) => /\.md$/i.test(r));
    items.push(
      {
        label: t("files.pinMany", { count }),
        run: () => {
          setPinned([...pinned, ...notes.filter((r) => !pinned.includes(r))]);
          addToast({ title: t("files.pinnedMany", { count: notes.length }), variant: "success" });
        },
      },
      {
        label: t("files.addCards", { count }),
        run: () => {
          notes.forEach((rel) => homeCards.pin(rel));
          addToast({ title: t("files.addedCards", { count: notes.length }), variant: "success" });
        },
      },
      { label: t("files.duplicate"), run: () => duplicateNote(node.rel) },
    );
  } else {
    const isPinned = pinned.includes(node.rel);
    const name = node.name.replace(/\.md$/i, "");
    items.push(
      {
        label: isPinned ? t("files.unpin") : t("files.pin"),
        run: () => {
          setPinned(isPinned ? pinned.filter((r) => r !== node.rel) : [...pinned, node.rel]);
          addToast({ title: isPinned ? t("files.unpinned") : t("files.pinned"), variant: "success" });
        },
      },
      homeCards.has(node.rel)
        ? { label: t("files.removeCard"), run: () => homeCards.remove(node.rel) }
        : {
            label: t("files.showCard"),
            run: () => {
              homeCards.pin(node.rel, 0);
              addToast({ title: t("files.cardAdded"), description: t("files.cardAddedDesc", { name }), variant: "success" });
            },
          },
      { label: t("files.duplicate"), run: () => duplicateNote(node.rel) },
    );
  }
  items.push(
    { label: t("files.rename"), run: context.onRename },
    { label: t("files.moveTo"), run: () => useInterfaceStore.getState().setMoveToRel(node.rel) },
    {
      label: revealLabel(),
      run: () => commands.entryReveal(node.rel).catch(() => undefined),
    },
    divider,
    multiple
      ? { label: t("files.deleteMany", { count }), danger: true, run: context.onDeleteSelected }
      : { label: t("files.delete"), danger: true, run: context.onDelete },
  );
  return items;
}
