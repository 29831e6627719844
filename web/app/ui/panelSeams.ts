import type { ReactNode } from "react";
import type { TaskMetaEditorProps } from "../../editor/host";
import type { Values } from "../i18n/translate";
import type { TreeNode } from "../stores/notesStore";
import type { EntryAction } from "./contribution";

/**
 * What the file tree or a touch sheet knows when it offers the actions of an entry. The desktop
 * menu ("menu") and the touch sheet ("sheet") draw the same list; each finds its own words, and
 * the sheet leaves out what only a desktop offers (handwriting here, Home cards, duplicating,
 * revealing in the file manager, acting on a selection).
 */
export interface FileEntryContext {
  surface?: "menu" | "sheet";
  /** The tree's selection; the entry acts for all of it when it is part of a larger one. */
  selection: string[];
  pinned: string[];
  t: (key: string, values?: Values) => string;
  onRename: () => void;
  onDelete: () => void;
  onDeleteSelected: () => void;
  onCreated: (rel: string) => void;
  /** Where "Move to" leads; the move dialog when not given. */
  onMove?: () => void;
  /** Where "New folder" leads; a folder created with a free name (then `onCreated`) when not given. */
  onNewFolder?: () => void;
  /** Offered as "Category" when given. */
  onCategory?: () => void;
}

/** The pieces of panels that the workbench draws or runs in places of its own; the panels fill them at start-up. */
export interface PanelSeams {
  /** The outline beside the note in the wide layout. */
  outlinePane(): ReactNode;
  /** The outline as a touch sheet; a jump closes the sheet. */
  outlineSheet(onJump: () => void): ReactNode;
  fileEntryActions(node: TreeNode, context: FileEntryContext): EntryAction[];
  confirmDeleteOne(rel: string, kind: "folder" | "note"): void;
  /** The today action of the keyboard. */
  openTodayView(): void;
  taskMetaEditor(props: TaskMetaEditorProps): ReactNode;
}

let seams: PanelSeams = {
  outlinePane: () => null,
  outlineSheet: () => null,
  fileEntryActions: () => [],
  confirmDeleteOne: () => undefined,
  openTodayView: () => undefined,
  taskMetaEditor: () => null,
};

export function registerPanelSeams(next: PanelSeams): void {
  seams = next;
}

export function panelSeams(): PanelSeams {
  return seams;
}
