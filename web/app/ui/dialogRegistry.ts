import type { ReactNode } from "react";

/** A dialog the shell can show from anywhere; the panel that owns it registers it at start-up. */
export interface DialogContribution {
  id: string;
  /**
   * Shows the dialog. A dialog about one subject (the entry to move, the image to show) has none:
   * it opens when its subject is set.
   */
  open?: () => void;
  /** The dialog as the overlay layer draws it; it draws nothing while closed. */
  overlay: () => ReactNode;
  /** Drawn in the wide layout only (the keyboard launchers). */
  wideOnly?: boolean;
}

let dialogs: readonly DialogContribution[] = [];

/** The dialogs in the order they are layered, lowest first. */
export function registerDialogs(list: readonly DialogContribution[]): void {
  dialogs = list;
}

export function registeredDialogs(): readonly DialogContribution[] {
  return dialogs;
}

/** Shows the dialog of this id; an id no dialog answers to, or one about a subject, is a fault of the caller. */
export function openDialog(id: string): void {
  const dialog = dialogs.find((d) => d.id === id);
  if (!dialog?.open) throw new Error(`no dialog opens as "${id}"`);
  dialog.open();
}
