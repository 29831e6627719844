import type { ReactNode } from "react";
import { useI18n } from "../i18n/useI18n";
import { useNotesStore } from "../stores/notesStore";

// The named places other modules fill: the note tab's content (the editor) and the home view.
// Until they register, a plain read-only view of the note and a simple home stand in.

type Slot = "noteContent" | "homeView";
const slots = new Map<Slot, () => ReactNode>();

export function registerLayoutSlot(slot: Slot, render: () => ReactNode): void {
  slots.set(slot, render);
}

function PlainNote() {
  const activeRel = useNotesStore((s) => s.activeRel);
  const activeRaw = useNotesStore((s) => s.activeRaw);
  return (
    <article id="qm-active-note" className="qm-plain-note" data-rel={activeRel ?? undefined}>
      <pre className="qm-note-text">{activeRaw}</pre>
    </article>
  );
}

function PlainHome() {
  const { t, plural } = useI18n();
  const vault = useNotesStore((s) => s.vault);
  return (
    <div className="qm-plain-home">
      <h1>{vault?.name}</h1>
      <p className="qm-muted">{vault && plural("common.note", vault.noteCount)}</p>
      <p className="qm-muted">{t("shell.noNoteOpen")}</p>
    </div>
  );
}

export function NoteContent() {
  return <>{slots.get("noteContent")?.() ?? <PlainNote />}</>;
}

export function HomeView() {
  return <>{slots.get("homeView")?.() ?? <PlainHome />}</>;
}
