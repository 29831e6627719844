import { clampToView } from "../../app/ui/placement";
import { tableCommandEnabled, type TableCommandId } from "../tables/tableCommands";
import type { TableInfo } from "../tables/tableInfo";
import type { MenuPosition, NativeMenuPayload } from "./controller";

// What the editor's context menu holds for a given state of the editor, and where it goes. The
// view turns the entries into buttons; keeping them as data lets the rules be read (and tested)
// without a DOM.

export type FormatId = "bold" | "italic" | "strike" | "code" | "h1" | "h2" | "h3";
export type BlockId = "taskList" | "bulletList" | "orderedList" | "blockquote" | "codeBlock";
export type ActionId = "cut" | "copy" | "paste" | BlockId | "insertTable" | "insertDivider" | TableCommandId | "copyNote";

export type MenuEntry =
  | { kind: "native"; id: number; label: string; dictionary?: boolean }
  | { kind: "formats"; formats: { id: FormatId; active: boolean }[] }
  | { kind: "action"; id: ActionId; disabled?: boolean; active?: boolean; copyLine?: boolean }
  | { kind: "divider" };

export interface MenuState {
  native: NativeMenuPayload | null;
  selectionEmpty: boolean;
  table: TableInfo | null;
  /** Names of the marks, headings ("h1".."h3") and block types active at the selection. */
  active: ReadonlySet<string>;
}

const formats: FormatId[] = ["bold", "italic", "strike", "code", "h1", "h2", "h3"];
const blocks: BlockId[] = ["taskList", "bulletList", "orderedList", "blockquote", "codeBlock"];
const tableActions: TableCommandId[] = ["rowAbove", "rowBelow", "colLeft", "colRight", "deleteRow", "deleteCol", "deleteTable"];

export function contextMenuEntries(state: MenuState): MenuEntry[] {
  const out: MenuEntry[] = [];
  const native = state.native;
  if (native && (native.suggestions.length > 0 || native.addToDictionaryId !== undefined)) {
    for (const s of native.suggestions) out.push({ kind: "native", id: s.id, label: s.label });
    if (native.addToDictionaryId !== undefined) out.push({ kind: "native", id: native.addToDictionaryId, label: "", dictionary: true });
    out.push({ kind: "divider" });
  }
  out.push({ kind: "formats", formats: formats.map((id) => ({ id, active: state.active.has(id) })) });
  out.push({ kind: "action", id: "cut", disabled: state.selectionEmpty });
  out.push({ kind: "action", id: "copy", copyLine: state.selectionEmpty });
  out.push({ kind: "action", id: "paste" });
  out.push({ kind: "divider" });
  for (const id of blocks) out.push({ kind: "action", id, active: state.active.has(id) });
  out.push({ kind: "action", id: "insertTable" }, { kind: "action", id: "insertDivider" });
  const table = state.table;
  if (table) {
    out.push({ kind: "divider" });
    for (const id of tableActions) out.push({ kind: "action", id, disabled: !tableCommandEnabled(id, table) });
  }
  out.push({ kind: "divider" }, { kind: "action", id: "copyNote" });
  return out;
}

const kMargin = 8;
export const kMenuWidth = 230;
export const kMenuHeightGuess = 385;

/** Keeps the menu inside the window, 8 pixels from each edge where it fits. */
export function placeContextMenu(at: MenuPosition, size: { width: number; height: number }, win: { width: number; height: number }) {
  return clampToView(at, size, win, kMargin);
}

export interface ContextMenuEventFacts {
  rawMode: boolean;
  shiftKey: boolean;
  /** "mouse", "touch" or "pen"; an unknown kind counts as a mouse. */
  pointerType: string;
  narrow: boolean;
  /** The target or the selection lies in a link, a table or a task item. */
  inSpecialTarget: boolean;
}

/** Whether the editor's own menu replaces the default one for this event. */
export function wantsCustomMenu(f: ContextMenuEventFacts): boolean {
  if (f.rawMode || f.shiftKey) return false;
  const mouse = f.pointerType !== "touch" && f.pointerType !== "pen";
  return (mouse && !f.narrow) || f.inSpecialTarget;
}

const kSpecialTarget = 'a, [data-link], table, .tableWrapper, li[data-type="taskItem"], li.task-item';

export function isSpecialTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(kSpecialTarget) !== null;
}

/**
 * Whether the host's web view hands its spelling menu over to the page (the editor then waits
 * briefly for it). Only a desktop window host does: in a plain browser on the loopback bridge
 * nothing ever arrives, so the editor's own menu opens at once in place of the browser's.
 */
export function bridgesSpellingMenu(platform: { os: string; isMobile: boolean }, transport: "webkit" | "http"): boolean {
  return transport === "webkit" && (platform.os === "windows" || platform.os === "linux") && !platform.isMobile;
}

export function isEditableTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[contenteditable="true"], textarea, input') !== null;
}
