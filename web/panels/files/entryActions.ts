import { commands } from "../../app/core/commands";
import { createFolder, createHandwritingPage, createNote, duplicateNote } from "../../app/actions/entries";
import { revealLabel } from "../../app/stores/platformInfo";
import { useConfigStore } from "../../app/stores/configStore";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import type { TreeNode } from "../../app/stores/notesStore";
import type { Values } from "../../app/i18n/translate";
import type { EntryAction } from "../../app/ui/contribution";
import type { FileEntryContext } from "../../app/ui/panelSeams";
import { homeCards } from "./homeCards";

export type { FileEntryContext };

const divider: EntryAction = { label: "", divider: true, run: () => undefined };

/** The actions on a note or folder, in the order the menu and the sheet show them. */
export function fileEntryActions(node: TreeNode, context: FileEntryContext): EntryAction[] {
  const { selection, pinned, t } = context;
  const sheet = context.surface === "sheet";
  const say = (menuKey: string, sheetKey: string, values?: Values) => t(sheet ? sheetKey : menuKey, values);
  const multiple = !sheet && selection.length > 1 && selection.includes(node.rel);
  const count = selection.length;
  const setPinned = (list: string[]) => useConfigStore.getState().setUi({ pinnedNotes: list });
  const folder = node.kind === "folder";
  const items: EntryAction[] = [];

  const rename: EntryAction = { label: say("files.rename", folder ? "mobile.sheets.renameFolder" : "mobile.sheets.rename"), icon: "rename", run: context.onRename };
  const move: EntryAction = {
    label: say("files.moveTo", "mobile.sheets.moveToFolder"),
    icon: "move",
    run: context.onMove ?? (() => useInterfaceStore.getState().setMoveToRel(node.rel)),
  };

  if (folder) {
    const inFolder = (create: () => Promise<string | null>) => async () => {
      useInterfaceStore.getState().expandFolder(node.rel);
      const rel = await create();
      if (rel) context.onCreated(rel);
    };
    items.push({ label: say("files.newNoteHere", "mobile.sheets.newNoteHere"), icon: "newNote", run: inFolder(() => createNote(node.rel)) });
    if (!sheet) items.push({ label: t("files.newHandwritingHere"), run: inFolder(() => createHandwritingPage(node.rel)) });
    items.push({ label: say("files.newSubfolder", "mobile.sheets.newFolder"), icon: "newFolder", run: context.onNewFolder ?? inFolder(() => createFolder(node.rel)) });
    if (sheet) items.push(rename, move);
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
    const pin: EntryAction = {
      label: isPinned ? say("files.unpin", "mobile.sheets.unpin") : say("files.pin", "mobile.sheets.pin"),
      icon: isPinned ? "unpin" : "pin",
      run: () => {
        setPinned(isPinned ? pinned.filter((r) => r !== node.rel) : [...pinned, node.rel]);
        addToast({ title: isPinned ? t("files.unpinned") : t("files.pinned"), variant: "success" });
      },
    };
    if (sheet) {
      items.push(rename, move);
      if (context.onCategory) items.push({ label: t("mobile.sheets.category"), icon: "category", run: context.onCategory });
      items.push(pin);
    } else {
      items.push(
        pin,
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
  }
  if (!sheet) {
    items.push(rename, move, { label: revealLabel(), run: () => commands.entryReveal(node.rel).catch(() => undefined) });
  }
  items.push(
    divider,
    multiple
      ? { label: t("files.deleteMany", { count }), danger: true, run: context.onDeleteSelected }
      : { label: say("files.delete", "mobile.sheets.delete"), icon: "delete", danger: true, run: context.onDelete },
  );
  return items;
}
