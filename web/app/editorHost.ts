import { IconFileText } from "@tabler/icons-react";
import { createElement } from "react";
import { installEditorHost, type EditorHost, type IndexNoteInfo } from "../editor/host";
import { commands } from "./core/commands";
import type { IndexEntry } from "./core/records";
import { formatRelativeTime } from "./i18n/translate";
import { NoteIcon } from "./icons/NoteIcon";
import { sanitiseNoteName } from "./links/resolver";
import { createNoteOrThrow } from "./notes/entries";
import { refreshTree } from "./notes/vaultChange";
import { convertFileSrc, openUrl } from "./shell";
import { useIndexStore } from "./stores/indexStore";
import { addToast, useInterfaceStore, type ToastVariant } from "./stores/interfaceStore";
import { useNotesStore } from "./stores/notesStore";
import { useTabsStore } from "./stores/tabsStore";

// The editor's view of the application: the index and its link resolver, the tabs, the notes
// commands, toasts and the shell. Installed once at start-up, before the first note opens.

const toastVariant: Record<"info" | "warning" | "danger", ToastVariant> = { info: "default", warning: "warning", danger: "danger" };

function noteInfo(entry: IndexEntry): IndexNoteInfo {
  return {
    rel: entry.rel,
    title: entry.title,
    icon: entry.icon ?? null,
    tags: entry.tags,
    wordCount: entry.words,
    updatedMs: entry.updatedMs,
    size: entry.size,
  };
}

// The note excerpt stays the editor's own until the panels provide theirs.
export function appEditorHost(): Omit<EditorHost, "noteExcerpt"> {
  return {
    vaultRoot: () => useNotesStore.getState().vault?.root ?? null,
    activeNoteRel: () => useNotesStore.getState().activeRel,
    resolveLink: (target, mode, fromRel) => useIndexStore.getState().resolver.resolve(target, fromRel, mode),
    indexEntry(rel) {
      const entry = useIndexStore.getState().notesMap.get(rel);
      return entry ? noteInfo(entry) : null;
    },
    // Wiki links redraw their resolved state when what a target can name changes.
    subscribeIndex: (listener) =>
      useIndexStore.subscribe((now, before) => {
        if (now.resolver !== before.resolver || now.notesMap !== before.notesMap) listener();
      }),
    openNote: (rel) => void useTabsStore.getState().openTab(rel),
    setPendingHeading: (rel, heading) => useInterfaceStore.getState().setPendingHeading({ rel, heading }),
    createNote: async (folder, name) => (await createNoteOrThrow(folder, name)).rel,
    sanitizeNoteName: sanitiseNoteName,
    refreshTree,
    refreshIndex: () => void useIndexStore.getState().refresh(),
    toast: (kind, title, description) => addToast({ title, description, variant: toastVariant[kind] }),
    openUrl,
    openImageViewer: (image) => useInterfaceStore.getState().openLightbox(image),
    assetUrl: convertFileSrc,
    folderEnsure: (rel) => commands.folderEnsure(rel),
    noteCreateExact: (rel, contents) => commands.noteCreateExact(rel, contents),
    noteRead: (rel) => commands.noteRead(rel),
    attachmentSave: (name, bytes) => commands.attachmentSave(name, bytes),
    relativeTime: (ms) => formatRelativeTime(ms),
    noteIcon: (icon) =>
      createElement(NoteIcon, { value: icon, size: "sm", fallback: createElement(IconFileText, { size: 14, stroke: 1.6 }) }),
  };
}

export function installAppEditorHost(): void {
  installEditorHost(appEditorHost());
}
