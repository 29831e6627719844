import { LinkHoverPreview } from "../../editor/LinkHoverPreview";
import { MainEditor, type PendingJump } from "../../editor/MainEditor";
import { registerEditorFlush, saveActiveNote } from "../notes/saving";
import { useConfigStore } from "../stores/configStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { markDirty, setActiveContent, useNotesStore } from "../stores/notesStore";

// The main pane's note in the editor, with the window's one link preview beside it.

const clearJump = () => useInterfaceStore.getState().setPendingJump(null);
const clearHeading = () => useInterfaceStore.getState().setPendingHeading(null);

export function NoteEditor() {
  const rel = useNotesStore((s) => s.activeRel);
  const text = useNotesStore((s) => s.activeRaw);
  const rawMode = useInterfaceStore((s) => s.rawMode);
  const pendingJump = useInterfaceStore((s) => s.pendingJump) as PendingJump | null;
  const pendingHeading = useInterfaceStore((s) => s.pendingHeading) as { rel: string; heading: string } | null;
  const editor = useConfigStore((s) => s.config.editor);
  if (rel === null || text === null) return null;
  return (
    <div id="qm-active-note" className="qm-editor-host" data-rel={rel}>
      <MainEditor
        key={rel}
        rel={rel}
        text={text}
        rawMode={rawMode}
        settings={{ autosaveMs: editor.autosaveMs || 600, fontSize: editor.fontSize, blockSpacing: editor.blockSpacing, spellcheck: editor.spellcheck, wordWrap: editor.wordWrap }}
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
      />
      <LinkHoverPreview />
    </div>
  );
}
