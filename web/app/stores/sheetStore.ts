import { create } from "zustand";
import { useInterfaceStore } from "./interfaceStore";

// The sheet open over the touch shell and what it is about. The interface store carries its kind,
// so the rest of the interface (and a reset of it) sees that a sheet is open.

export type Sheet =
  | { kind: "noteActions"; rel: string }
  | { kind: "folderMenu"; rel: string }
  | { kind: "homeMenu" }
  | { kind: "notesMenu" }
  | { kind: "viewOptions" }
  | { kind: "categoryPicker"; rel: string }
  | { kind: "folderPicker"; rel: string }
  | { kind: "rename"; rel: string; folder: boolean }
  | { kind: "newFolder"; parent: string }
  | { kind: "newCategory" }
  | { kind: "calendar" }
  | { kind: "pageStylePicker"; rel: string }
  | { kind: "outline" }
  | { kind: "fontPicker"; target: "editor" | "ui" };

export const useSheetStore = create<{ sheet: Sheet | null }>()(() => ({ sheet: null }));

export function openSheet(sheet: Sheet): void {
  useSheetStore.setState({ sheet });
  useInterfaceStore.getState().setMobileSheet(sheet.kind);
}

export function closeSheet(): void {
  useSheetStore.setState({ sheet: null });
  useInterfaceStore.getState().setMobileSheet(null);
}

/** The sheet to draw: only while the interface store still says one is open. */
export function useOpenSheet(): Sheet | null {
  const sheet = useSheetStore((s) => s.sheet);
  const kind = useInterfaceStore((s) => s.mobileSheet);
  return sheet && kind === sheet.kind ? sheet : null;
}
