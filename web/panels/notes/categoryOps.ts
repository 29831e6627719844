import { commands } from "../../app/core/commands";
import { errorText } from "../../app/core/appError";
import { translate } from "../../app/i18n/translate";
import { editNote } from "../../app/actions/saving";
import { refreshTree } from "../../app/actions/vaultChange";
import { useConfigStore } from "../../app/stores/configStore";
import { useIndexStore } from "../../app/stores/indexStore";
import { addToast } from "../../app/stores/interfaceStore";
import { setFrontmatterValue } from "../../editor/frontmatter";
import { kCoverKeys } from "../../editor/header/cover";
import { prepareImageFile } from "../../editor/imageSource";
import { duplicateName, namedCategories, categoryList } from "./dashboardRules";

// What the dashboard writes: a note's category and cover keys in its front matter, and the
// category order in the configuration. Multi-note operations stop at the first failure.

const refreshIndex = () => useIndexStore.getState().scheduleRefresh(50);
const stored = () => useConfigStore.getState().config.ui.categories;
const setCategories = (categories: string[]) => useConfigStore.getState().setUi({ categories });
const currentNamed = () => namedCategories(categoryList(stored(), useIndexStore.getState().notes));

async function writeCategory(rel: string, name: string | null): Promise<void> {
  const ok = await editNote(rel, (text) => setFrontmatterValue(text, "category", name));
  if (!ok) throw new Error(translate("dashboard.fileFailed"));
}

/** Files a note under a category (or none), adding a new name to the stored order first. */
export async function fileNote(rel: string, name: string | null): Promise<boolean> {
  if (name !== null && !stored().includes(name)) setCategories([...stored(), name]);
  try {
    await writeCategory(rel, name);
    refreshIndex();
    addToast({ title: name === null ? translate("dashboard.unfiled") : translate("dashboard.filed", { category: name }), variant: "success" });
    return true;
  } catch (error) {
    addToast({ title: translate("dashboard.fileFailed"), description: errorText(error, translate), variant: "danger" });
    return false;
  }
}

const notesIn = (name: string) => useIndexStore.getState().notes.filter((n) => (n.category ?? "").trim() === name);

/** Renames a category in the order and on every note filed under it; the new name, or null. */
export async function renameCategory(from: string, rawTo: string): Promise<string | null> {
  const to = rawTo.trim();
  if (to === "" || to === from) return null;
  const named = currentNamed();
  if (named.includes(to)) {
    addToast({ title: translate("dashboard.exists", { name: to }), variant: "warning" });
    return null;
  }
  const before = [...stored()];
  setCategories(named.map((n) => (n === from ? to : n)));
  try {
    for (const note of useIndexStore.getState().notes.filter((n) => n.category === from)) await writeCategory(note.rel, to);
    refreshIndex();
    addToast({ title: translate("dashboard.renamed", { name: to }), variant: "success" });
    return to;
  } catch (error) {
    setCategories(before);
    refreshIndex();
    addToast({ title: translate("dashboard.renameFailed"), description: errorText(error, translate), variant: "danger" });
    return null;
  }
}

/** Copies every note of a category into a new category placed right after it. */
export async function duplicateCategory(from: string): Promise<void> {
  const named = currentNamed();
  const name = duplicateName(from, named);
  try {
    for (const note of notesIn(from)) {
      const copy = await commands.noteDuplicate(note.rel);
      await writeCategory(copy.rel, name);
    }
    const at = named.indexOf(from);
    setCategories([...named.slice(0, at + 1), name, ...named.slice(at + 1)]);
    await refreshTree();
    refreshIndex();
    addToast({ title: translate("dashboard.duplicated", { from, name }), variant: "success" });
  } catch (error) {
    refreshIndex();
    addToast({ title: translate("dashboard.duplicateFailed"), description: errorText(error, translate), variant: "danger" });
  }
}

/** Takes the category off its notes and out of the order. */
export async function deleteCategory(name: string): Promise<boolean> {
  try {
    for (const note of notesIn(name)) await writeCategory(note.rel, null);
    setCategories(currentNamed().filter((n) => n !== name));
    refreshIndex();
    return true;
  } catch (error) {
    refreshIndex();
    addToast({ title: translate("dashboard.deleteFailed"), description: errorText(error, translate), variant: "danger" });
    return false;
  }
}

export const countNotesIn = (name: string) => notesIn(name).length;

async function editCover(rel: string, change: (text: string) => string, title: string): Promise<void> {
  try {
    if (!(await editNote(rel, change))) throw new Error(translate("dashboard.coverFailed"));
    refreshIndex();
    addToast({ title });
  } catch (error) {
    addToast({ title: translate("dashboard.coverFailed"), description: errorText(error, translate), variant: "danger" });
  }
}

export const removeCover = (rel: string) => editCover(rel, (text) => kCoverKeys.reduce((t, key) => setFrontmatterValue(t, key, null), text), "Cover removed");

export const setCoverGrayscale = (rel: string, grayscale: boolean) =>
  editCover(rel, (text) => setFrontmatterValue(text, "coverGrayscale", grayscale ? "true" : null), grayscale ? "Cover in grayscale" : "Cover in full colour");

/** Saves the chosen picture in the attachments and makes it the note's cover. */
export async function changeCover(rel: string, file: File): Promise<void> {
  try {
    const { name, bytes } = await prepareImageFile(file, "cover.png");
    const path = await commands.attachmentSave(name, bytes);
    await editCover(rel, (text) => setFrontmatterValue(text, "cover", path), translate("dashboard.coverUpdated"));
  } catch (error) {
    addToast({ title: translate("dashboard.coverFailed"), description: errorText(error, translate), variant: "danger" });
  }
}
