import type { ReactNode } from "react";
import { useI18n } from "../../i18n/useI18n";
import { useNotesStore } from "../../stores/notesStore";
import { NoteEditor } from "./NoteEditor";

// The named places other modules fill: the note tab's content (the editor) and the home view.
// The note tab holds the editor; until the home view registers, a simple home stands in.

type Slot = "noteContent" | "homeView" | "preferencesTab" | "preferencesSplit" | "preferencesWindow" | "preferencesTabButton";
const slots = new Map<Slot, () => ReactNode>();

export function registerLayoutSlot(slot: Slot, render: () => ReactNode): void {
  slots.set(slot, render);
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
  return <>{slots.get("noteContent")?.() ?? <NoteEditor />}</>;
}

/** A slot's content, or nothing until a module registers it. */
export function Slotted({ slot }: { slot: Slot }) {
  return <>{slots.get(slot)?.() ?? null}</>;
}

export function HomeView() {
  return <>{slots.get("homeView")?.() ?? <PlainHome />}</>;
}
