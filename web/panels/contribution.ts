import type { ReactNode } from "react";
import type { Placement } from "../app/model/sections";

/** One thing a user can do to an entry: a desktop menu draws it as an item, a touch sheet as a row. */
export interface EntryAction {
  label: string;
  danger?: boolean;
  /** A divider between groups rather than an action. */
  divider?: boolean;
  run: () => void | Promise<unknown>;
}

/**
 * What a panel brings to the shell. The docks, Home and floating windows draw its body; the menus
 * and the touch sheets list its entry actions. The title is the section registry's.
 */
export interface PanelContribution<Entry = never, Context = never> {
  id: string;
  title: string;
  body: (placement: Placement) => ReactNode;
  /** Buttons of its own that the section header draws before the shell's. */
  headerActions?: () => ReactNode;
  entryActions?: (entry: Entry, context: Context) => EntryAction[];
}
