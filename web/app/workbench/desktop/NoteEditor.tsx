import { useState } from "react";
import { CanvasPage, isCanvasNote } from "../../../editor/ink/CanvasPage";
import { LinkHoverPreview } from "../../../editor/LinkHoverPreview";
import { MainEditor, type PendingJump } from "../../../editor/MainEditor";
import { TemplateDialogRoot } from "../../../editor/templates/NoteTemplateDialog";
import { registerEditorFlush, saveActiveNote } from "../../actions/saving";
import { useConfigStore } from "../../stores/configStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { markDirty, setActiveContent, useNotesStore } from "../../stores/notesStore";
import { useNarrowLayout } from "../../ui/narrow";
import { panelSeams } from "../../ui/panelSeams";
import { useAfterStart } from "./afterStart";

// The main pane's note in the editor, with the window's one link preview beside it. The editor
// reaches the stores through the host installed at start-up (app/editorHost.ts).

const clearJump = () => useInterfaceStore.getState().setPendingJump(null);
const clearHeading = () => useInterfaceStore.getState().setPendingHeading(null);

/** The note-template dialog, opened from anywhere by the window event `qm-open-template-modal`. */
export function NoteTemplates() {
  return <TemplateDialogRoot />;
}

export function NoteEditor() {
  const rel = useNotesStore((s) => s.activeRel);
  const text = useNotesStore((s) => s.activeRaw);
  const rawMode = useInterfaceStore((s) => s.rawMode);
  const pendingJump = useInterfaceStore((s) => s.pendingJump) as PendingJump | null;
  const pendingHeading = useInterfaceStore((s) => s.pendingHeading) as { rel: string; heading: string } | null;
  const editor = useConfigStore((s) => s.config.editor);
  const narrow = useNarrowLayout();
  const data = useNotesStore((s) => s.activeData);
  // A handwriting page shows the drawing until the user asks for the text, for this note only.
  const [textFor, setTextFor] = useState<string | null>(null);
  const [shownRel, setShownRel] = useState(rel);
  // The editor is made on the task after the workbench's first commit, so making it and reading
  // the note's first piece are not one long task with the workbench's own first render.
  const started = useAfterStart();
  if (shownRel !== rel) {
    setShownRel(rel);
    setTextFor(null);
  }
  if (rel === null || text === null) return null;
  if (!started) return <div id="qm-active-note" className="qm-editor-host" data-rel={rel} />;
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
        pendingJump={pendingJump}
        onJumpConsumed={clearJump}
        pendingHeading={pendingHeading}
        onHeadingConsumed={clearHeading}
        narrow={narrow}
      />
      <LinkHoverPreview />
      {panelSeams().outlinePane()}
    </div>
  );
}
