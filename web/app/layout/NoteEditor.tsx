import { useState } from "react";
import { MainEditor } from "../../editor/MainEditor";
import { installHeaderHost } from "../../editor/header/headerHost";
import { CanvasPage, isCanvasNote } from "../../editor/ink/CanvasPage";
import { installEditorHost } from "../../editor/host";
import { TemplateDialogRoot } from "../../editor/templates/NoteTemplateDialog";
import { validateEntryName } from "../../panels/files/entryNames";
import { commands } from "../core/commands";
import { createNote, renameEntry } from "../notes/entries";
import { openNote } from "../notes/openNote";
import { useNarrowLayout } from "./narrow";
import { editNote, registerEditorFlush, saveActiveNote } from "../notes/saving";
import { refreshTree } from "../notes/vaultChange";
import { openUrl } from "../shell";
import { useConfigStore } from "../stores/configStore";
import { useIndexStore } from "../stores/indexStore";
import { addToast, useInterfaceStore } from "../stores/interfaceStore";
import { markDirty, setActiveContent, useNotesStore } from "../stores/notesStore";
import { installInk } from "./inkSetup";

// The main pane's note in the editor. The host gets the operations that need no other module;
// the index-backed ones (links, previews) stay at the editor's own fallbacks until their owner
// installs them.

let hostInstalled = false;

function installHost(): void {
  if (hostInstalled) return;
  hostInstalled = true;
  installInk();
  installEditorHost({
    vaultRoot: () => useNotesStore.getState().vault?.root ?? null,
    activeNoteRel: () => useNotesStore.getState().activeRel,
    openNote: (rel) => void openNote(rel),
    createNote: async (folder, name) => (await createNote(folder, name)) ?? Promise.reject(new Error("the note was not created")),
    refreshTree: () => refreshTree(),
    refreshIndex: () => useIndexStore.getState().scheduleRefresh(200),
    toast: (kind, title, description) => addToast({ title, description, variant: kind === "info" ? "default" : kind }),
    openUrl,
    folderEnsure: (rel) => commands.folderEnsure(rel),
    noteCreateExact: (rel, contents) => commands.noteCreateExact(rel, contents),
    noteRead: (rel) => commands.noteRead(rel),
    attachmentSave: (name, bytes) => commands.attachmentSave(name, bytes),
    indexNotes: () => useIndexStore.getState().notes,
    indexTags: () => useIndexStore.getState().tags,
    attachmentImport: (path) => commands.attachmentImport(path),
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
  });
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

/** The note-template dialog, opened from anywhere by the window event `qm-open-template-modal`. */
export function NoteTemplates() {
  installHost();
  return <TemplateDialogRoot />;
}

export function NoteEditor() {
  installHost();
  const rel = useNotesStore((s) => s.activeRel);
  const text = useNotesStore((s) => s.activeRaw);
  const rawMode = useInterfaceStore((s) => s.rawMode);
  const editor = useConfigStore((s) => s.config.editor);
  const narrow = useNarrowLayout();
  const data = useNotesStore((s) => s.activeData);
  // A handwriting page shows the drawing until the user asks for the text, for this note only.
  const [textFor, setTextFor] = useState<string | null>(null);
  const [shownRel, setShownRel] = useState(rel);
  if (shownRel !== rel) {
    setShownRel(rel);
    setTextFor(null);
  }
  if (rel === null || text === null) return null;
  const canvas = isCanvasNote(data);
  if (canvas && textFor !== rel) {
    return (
      <div id="qm-active-note" className="qm-editor-host" data-rel={rel}>
        <CanvasPage key={rel} rel={rel} text={text} page={data.page} onText={() => setTextFor(rel)} />
      </div>
    );
  }
  return (
    <div id="qm-active-note" className="qm-editor-host" data-rel={rel}>
      <MainEditor
        onSwitchToCanvas={canvas ? () => setTextFor(null) : undefined}
        key={rel}
        rel={rel}
        text={text}
        rawMode={rawMode}
        settings={{
          autosaveMs: editor.autosaveMs || 600,
          fontSize: editor.fontSize,
          blockSpacing: editor.blockSpacing,
          spellcheck: editor.spellcheck,
          wordWrap: editor.wordWrap,
          focusParagraph: editor.focusParagraph,
          typewriterScroll: editor.typewriterScroll,
        }}
        isActiveNote={() => useNotesStore.getState().activeRel === rel}
        deletedOnDisk={() => useNotesStore.getState().diskConflict?.type === "deleted"}
        onDirty={markDirty}
        onContent={(next) => setActiveContent(next)}
        onSave={async () => void (await saveActiveNote())}
        registerFlush={registerEditorFlush}
        narrow={narrow}
      />
    </div>
  );
}
