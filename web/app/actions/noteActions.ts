import { copyNoteFormatted, exportNoteHtml, noteHtml, noteTitle, printNote } from "../../editor/export/noteExport";
import { translate } from "../i18n/translate";
import { addToast } from "../stores/interfaceStore";
import { useNotesStore } from "../stores/notesStore";
import "../workbench/desktop/print.css";

// The note actions that take the open note out of the application. The menu closes before any
// of them runs, so printing shows the page without the menu.

function activeNote(): { title: string; html: string } | null {
  const { activeRel, activeRaw } = useNotesStore.getState();
  if (activeRel === null) return null;
  const editor = document.querySelector("#qm-active-note .tiptap");
  return { title: noteTitle(activeRel), html: noteHtml(editor, activeRaw ?? "") };
}

async function copyFormatted(): Promise<void> {
  const note = activeNote();
  if (!note) return;
  if (await copyNoteFormatted(note.title, note.html)) {
    addToast({ title: translate("editor.tab.copiedFormatted"), description: translate("editor.tab.copiedFormattedDesc"), variant: "success" });
  } else {
    addToast({ title: translate("editor.tab.copyFormattedFailed"), variant: "danger" });
  }
}

function exportHtml(): void {
  const note = activeNote();
  if (!note) return;
  exportNoteHtml(note.title, note.html);
  addToast({ title: translate("editor.tab.exportedHtml", { name: note.title }), variant: "success" });
}

export function noteExportActions(): { label: string; run: () => void }[] {
  return [
    { label: translate("editor.tab.copyFormatted"), run: () => void copyFormatted() },
    { label: translate("editor.tab.exportHtml"), run: exportHtml },
    // After the menu has left the page, which the print takes as it finds it.
    { label: translate("editor.tab.printPdf"), run: () => void setTimeout(printNote, 0) },
  ];
}
