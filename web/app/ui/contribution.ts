import type { ReactNode } from "react";
import type { Placement } from "../model/sections";

export type EntryIcon = "newNote" | "newFolder" | "rename" | "move" | "category" | "pin" | "unpin" | "delete";

/** One thing a user can do to an entry: a desktop menu draws it as an item, a touch sheet as a row. */
export interface EntryAction {
  label: string;
  /** The picture a touch row shows beside the label. */
  icon?: EntryIcon;
  danger?: boolean;
  /** A divider between groups rather than an action. */
  divider?: boolean;
  run: () => void | Promise<unknown>;
}

/** Where a panel's body is drawn: a section's place, or the main pane ("tab") or split pane of the editor area. */
export type PanelPlace = Placement | "tab" | "split";

/**
 * What a panel brings to the shell. The docks, Home, the editor area and floating windows draw its
 * body; the menus and the touch sheets list its entry actions. A section's title is the section
 * registry's.
 */
export interface PanelContribution<Entry = never, Context = never> {
  id: string;
  title: string;
  body: (place: PanelPlace) => ReactNode;
  /** The tab bar's button for the panel while it is open as a tab. */
  tab?: () => ReactNode;
  /** Buttons of its own that the section header draws before the shell's. */
  headerActions?: () => ReactNode;
  entryActions?: (entry: Entry, context: Context) => EntryAction[];
}
