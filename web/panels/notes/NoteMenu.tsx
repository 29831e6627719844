import { useEffect, useState } from "react";
import { deleteEntry } from "../../app/actions/entries";
import { openNote } from "../../app/actions/openNote";
import type { IndexEntry } from "../../app/core/records";
import { MenuDivider, MenuItem, Popover } from "../home/Popover";
import { translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { noteCardId } from "../../app/model/sections";
import { useConfigStore } from "../../app/stores/configStore";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { undoableLayoutChange, useLayoutStore } from "../../app/stores/layoutStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import { pickImageFile } from "../../editor/header/coverFiles";
import { hasCover } from "../notecards";
import { noteTitle } from "../notecards/tileRules";
import { changeCover, fileNote, removeCover, setCoverGrayscale } from "./categoryOps";

async function copy(text: string, toast: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    addToast({ title: translate(toast), variant: "success" });
  } catch (error) {
    addToast({ title: String(error), variant: "danger" });
  }
}

/** The right-click menu of a dashboard tile. */
export function NoteMenu({ note, x, y, categories, onNewCategory, onClose }: { note: IndexEntry; x: number; y: number; categories: readonly string[]; onNewCategory: (rel: string) => void; onClose: () => void }) {
  const { t } = useI18n();
  const [submenu, setSubmenu] = useState(false);
  const pinned = useConfigStore((s) => s.config.ui.pinnedNotes.includes(note.rel));
  const onHome = useLayoutStore((s) => s.sections.some((sec) => sec.id === noteCardId(note.rel) && sec.panel === "home"));
  const title = noteTitle(note);
  const current = (note.category ?? "").trim() || null;

  useEffect(() => {
    window.addEventListener("resize", onClose);
    return () => window.removeEventListener("resize", onClose);
  }, [onClose]);

  const run = (action: () => void) => () => {
    onClose();
    action();
  };
  const togglePin = () => {
    const list = useConfigStore.getState().config.ui.pinnedNotes;
    useConfigStore.getState().setUi({ pinnedNotes: pinned ? list.filter((r) => r !== note.rel) : [...list, note.rel] });
  };
  const toggleHome = () => {
    if (!onHome) return useLayoutStore.getState().pinNoteToHome(note.rel, 0);
    undoableLayoutChange(t("dashboard.noteCardRemoved"), () => useLayoutStore.getState().removeSection(noteCardId(note.rel)));
  };
  const file = (name: string | null) => name !== current && void fileNote(note.rel, name);
  const askDelete = () =>
    useInterfaceStore.getState().setConfirm({
      title: t("dashboard.deleteNoteTitle", { name: title }),
      body: t("dashboard.deleteNoteBody"),
      confirmLabel: t("dashboard.deleteNoteButton"),
      destructive: true,
      onConfirm: () => deleteEntry(note.rel),
    });
  const pickCover = async () => {
    const picked = await pickImageFile();
    if (picked) await changeCover(note.rel, picked);
  };

  return (
    <Popover x={x} y={y} width={210} label={t("dashboard.actionsFor", { name: title })} onClose={onClose}>
      <MenuItem label={t("dashboard.openNote")} onClick={run(() => void openNote(note.rel))} />
      <MenuItem label={t("dashboard.openSplit")} onClick={run(() => void useTabsStore.getState().openTab(note.rel, "secondary"))} />
      <MenuDivider />
      <MenuItem label={pinned ? t("dashboard.unpin") : t("dashboard.pin")} onClick={run(togglePin)} />
      <MenuItem label={onHome ? t("dashboard.removeFromHome") : t("dashboard.showOnHome")} onClick={run(toggleHome)} />
      <MenuDivider />
      <MenuItem label={`${t("dashboard.category")}  ▸`} onClick={() => setSubmenu(!submenu)} />
      {submenu && (
        <div className="qm-dash-submenu" role="group" aria-label={t("dashboard.category")}>
          <MenuItem label={`${current === null ? "✓ " : ""}${t("dashboard.uncategorized")}`} onClick={run(() => file(null))} />
          {categories.map((name) => (
            <MenuItem key={name} label={`${current === name ? "✓ " : ""}${name}`} onClick={run(() => file(name))} />
          ))}
          <MenuItem label={t("dashboard.newCategoryItem")} onClick={run(() => onNewCategory(note.rel))} />
        </div>
      )}
      {hasCover(note) && (
        <>
          <MenuDivider />
          <MenuItem label={note.coverGrayscale ? t("dashboard.coverColor") : t("dashboard.coverGray")} onClick={run(() => void setCoverGrayscale(note.rel, !note.coverGrayscale))} />
          <MenuItem label={t("dashboard.changeCover")} onClick={run(() => void pickCover())} />
          <MenuItem label={t("dashboard.removeCover")} onClick={run(() => void removeCover(note.rel))} />
        </>
      )}
      <MenuDivider />
      <MenuItem label={t("dashboard.copyPath")} onClick={run(() => void copy(note.rel, "dashboard.pathCopied"))} />
      <MenuItem label={t("dashboard.copyTitle")} onClick={run(() => void copy(title, "dashboard.titleCopied"))} />
      <MenuDivider />
      <MenuItem label={t("dashboard.deleteNote")} danger onClick={run(askDelete)} />
    </Popover>
  );
}
