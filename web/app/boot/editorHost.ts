import { IconFileText } from "@tabler/icons-react";
import { createElement } from "react";
import { installHeaderHost } from "../../editor/header/headerHost";
import { installInk } from "./inkSetup";
import { installEditorHost, type EditorHost, type IndexNoteInfo, type ToastButton, type ToastKind } from "../../editor/host";
import { validateEntryName } from "../model/entryNames";
import { commands } from "../core/commands";
import { pickEmoji } from "../ui/emojiPick";
import { popoverStack } from "../ui/popovers";
import type { IndexEntry } from "../core/records";
import { formatRelativeTime } from "../i18n/translate";
import { NoteIcon } from "../icons/NoteIcon";
import { sanitiseNoteName } from "../model/resolver";
import { createNoteOrThrow, renameEntry } from "../actions/entries";
import { editNote, saveActiveNote } from "../actions/saving";
import { refreshTree } from "../actions/vaultChange";
import { bridgesSpellingMenu } from "../../editor/contextMenu/menuModel";
import { convertFileSrc, listen, openUrl, transport } from "../shell";
import { getPlatformInfo } from "../stores/platformInfo";
import { useConfigStore } from "../stores/configStore";
import { useIndexStore } from "../stores/indexStore";
import { addToast, useInterfaceStore, type Toast, type ToastVariant } from "../stores/interfaceStore";
import { useNotesStore } from "../stores/notesStore";
import { useTabsStore } from "../stores/tabsStore";
import { panelSeams } from "../ui/panelSeams";

// The editor's view of the application: the index and its link resolver, the tabs, the notes
// commands, toasts, dialogs and the shell. Installed once at start-up, before the first note
// opens, together with the note header's own host.

const toastVariant: Record<ToastKind, ToastVariant> = { info: "default", success: "success", warning: "warning", danger: "danger" };

/** An editor toast as the interface store shows it: its kind as variant, its own duration when given. */
export function editorToast(kind: ToastKind, title: string, description?: string, durationMs?: number, action?: ToastButton): Omit<Toast, "id"> {
  const toast: Omit<Toast, "id"> = { title, variant: toastVariant[kind] };
  if (description !== undefined) toast.description = description;
  if (action) toast.action = { label: action.label, onClick: action.run };
  if (durationMs !== undefined && Number.isFinite(durationMs) && durationMs > 0) toast.durationMs = durationMs;
  return toast;
}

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

// Left at the editor's own: the note excerpt, until the panels that own it provide theirs.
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
    toast: (kind, title, description, durationMs, action) => void addToast(editorToast(kind, title, description, durationMs, action)),
    registerPopover: (name, close) => popoverStack.register(name, close),
    pickEmoji,
    openUrl,
    openImageViewer: (image) => useInterfaceStore.getState().openLightbox(image),
    assetUrl: convertFileSrc,
    folderEnsure: (rel) => commands.folderEnsure(rel),
    noteCreateExact: (rel, contents) => commands.noteCreateExact(rel, contents),
    noteRead: (rel) => commands.noteRead(rel),
    attachmentSave: (name, bytes) => commands.attachmentSave(name, bytes),
    attachmentImport: (path) => commands.attachmentImport(path),
    indexNotes: () => useIndexStore.getState().notes,
    indexTags: () => useIndexStore.getState().tags,
    findStore: useInterfaceStore,
    activeNoteText: () => useNotesStore.getState().activeRaw,
    saveActiveNoteText: (text) => saveActiveNote(text),
    confirm: ({ title, body, confirmLabel, destructive }) =>
      new Promise<boolean>((resolve) =>
        useInterfaceStore.getState().setConfirm({
          title,
          body,
          confirmLabel,
          destructive,
          onConfirm: () => resolve(true),
          onCancel: () => resolve(false),
        }),
      ),
    relativeTime: (ms) => formatRelativeTime(ms),
    platform: () => {
      const { os, isMobile } = getPlatformInfo();
      return { os, isMobile };
    },
    chooseImageFile: async (filterName, extensions) => {
      const chosen = await commands.dialogOpen({ multiple: false, directory: false, filters: [{ name: filterName, extensions }] });
      return Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
    },
    bridgesSpellingMenu: () => bridgesSpellingMenu(getPlatformInfo(), transport().kind),
    listenNativeContextMenu: (listener) => listen<unknown>("native-context-menu", ({ payload }) => listener(payload)),
    contextMenuAck: (requestId) => commands.contextMenuAck(requestId),
    contextMenuSelect: (requestId, commandId) => commands.contextMenuSelect(requestId, commandId),
    taskMetaEditor: (props) => panelSeams().taskMetaEditor(props),
    noteIcon: (icon) =>
      createElement(NoteIcon, { value: icon, size: "sm", fallback: createElement(IconFileText, { size: 14, stroke: 1.6 }) }),
  };
}

export function installAppEditorHost(): void {
  installEditorHost(appEditorHost());
  installInk();
  installHeaderHost({
    editNote,
    renameNote: (rel, fileName) => renameEntry(rel, fileName),
    validateName: (name) => {
      const check = validateEntryName(name);
      return check.valid ? { valid: true } : { valid: false, error: check.error };
    },
    noteFacts: (rel) => {
      const entry = useIndexStore.getState().notesMap.get(rel);
      return entry ? { updatedMs: entry.updatedMs, tasksTotal: entry.tasksTotal, tags: entry.tags, icon: entry.icon ?? null } : null;
    },
    pageStyle: () => useConfigStore.getState().config.editor.pageStyle,
    subscribe: (listener) => {
      const stops = [useIndexStore.subscribe(listener), useConfigStore.subscribe(listener)];
      return () => stops.forEach((stop) => stop());
    },
    refreshIndex: (delayMs) => useIndexStore.getState().scheduleRefresh(delayMs),
    setActiveTag: (tag) => useInterfaceStore.getState().setActiveTag(tag),
  });
}
