import { create } from "zustand";

// The window's keyboard shortcuts: the fixed table, the chord text, and the user's own chords,
// which live in local storage rather than in the configuration file.

export type ShortcutCategory = "general" | "editing" | "navigation" | "view";

export interface ShortcutDef {
  id: string;
  key: string;
  label: string;
  description: string;
  category: ShortcutCategory;
  labelKey: string;
  descriptionKey: string;
}

const rows: [string, string, string, ShortcutCategory, string, string][] = [
  ["NEW_NOTE", "new_note", "Ctrl+N", "editing", "New Note", "Create a new note"],
  ["NEW_FOLDER", "new_folder", "Ctrl+Shift+N", "editing", "New Folder", "Create a new folder"],
  ["DAILY_NOTE", "daily_note", "Ctrl+Shift+D", "editing", "Daily Note", "Open or create today’s journal entry"],
  ["SEARCH", "search", "Ctrl+F", "navigation", "Find / Search Notes", "Find in the open note while writing; search every note from the sidebar"],
  ["FIND_REPLACE", "find_replace", "Ctrl+H", "editing", "Find and Replace", "Find and replace text in the open note"],
  ["QUICK_SWITCHER", "quick_switcher", "Ctrl+P", "navigation", "Quick Switcher", "Jump to any note by filename instantly"],
  ["COMMAND_PALETTE", "command_palette", "Ctrl+K", "navigation", "Command Palette", "Open global command reticle launcher"],
  ["SETTINGS", "settings", "Ctrl+,", "general", "Preferences / Settings", "Open application preferences & themes"],
  ["SAVE_NOW", "save_now", "Ctrl+S", "editing", "Save and sync now", "Save open note and sync immediately"],
  ["TOGGLE_SIDEBAR", "toggle_sidebar", "Ctrl+\\", "view", "Toggle Sidebar", "Collapse or expand navigation sidebar"],
  ["ZEN_MODE", "zen_mode", "Ctrl+Shift+F", "view", "Toggle Zen Mode", "Full distraction-free editor viewport"],
  ["CLOSE_NOTE", "close_note", "Ctrl+W", "editing", "Close Active Note", "Close current editor pane tab"],
  ["TASK_HUB", "task_hub", "Ctrl+Shift+T", "navigation", "Task Hub", "See every open task from all your notes"],
  ["DOCUMENT_OUTLINE", "document_outline", "Ctrl+Shift+O", "view", "Document Outline", "Toggle document heading tree outline"],
  ["SPLIT_VIEW", "split_view", "Ctrl+Alt+S", "view", "Toggle Split View", "Open secondary note editor side-by-side"],
  ["RAW_MODE", "raw_mode", "Ctrl+Alt+M", "editing", "Toggle Markdown Source", "Edit the note’s exact Markdown text instead of the rich editor"],
  ["TODAY", "today", "Ctrl+Shift+H", "navigation", "Today", "Your day on one page: due tasks, quick capture, where you left off"],
  ["QUICK_CAPTURE", "quick_capture", "Ctrl+Alt+N", "editing", "Quick Capture", "Jot a thought into today’s note (also works from any app via the global hotkey)"],
  ["CYCLE_TABS", "cycle_tabs", "Ctrl+Tab", "navigation", "Cycle Open Tabs", "Switch between open document tabs"],
  ["GRAPH", "graph", "Ctrl+Shift+G", "navigation", "Graph View", "See your notes and the links between them as a map"],
  ["NAV_BACK", "nav_back", "Alt+Left", "navigation", "Go Back", "Return to the note you were in before (also the mouse back button)"],
  ["NAV_FORWARD", "nav_forward", "Alt+Right", "navigation", "Go Forward", "Step forward again after going back (also the mouse forward button)"],
  ["SYNC_NOW", "sync_now", "F5", "general", "Sync Now", "Sync with every connected server, Korvane Cloud first"],
  ["SHORTCUT_SHEET", "shortcut_sheet", "Ctrl+/", "general", "Keyboard Shortcuts", "Every shortcut on one page, searchable (F1 and Ctrl+? work too)"],
];

export const SHORTCUTS: Record<string, ShortcutDef> = Object.fromEntries(
  rows.map(([name, id, key, category, label, description]) => [
    name,
    {
      id,
      key,
      label,
      description,
      category,
      labelKey: `shortcuts.items.${id}.label`,
      descriptionKey: `shortcuts.items.${id}.description`,
    },
  ]),
);

const table: ShortcutDef[] = Object.values(SHORTCUTS);
const byId = new Map(table.map((s) => [s.id, s]));

export const customShortcutsKey = "quillmere_custom_shortcuts_v1";

const keyNames: Record<string, string> = {
  " ": "Space",
  Spacebar: "Space",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  Escape: "Esc",
};
const modifierKeys = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph", "OS"]);

export interface ChordEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The chord a key press spells: modifiers as Ctrl, Alt, Shift, then the key; "" for a bare modifier. */
export function chordOf(event: ChordEvent): string {
  if (!event.key || modifierKeys.has(event.key)) return "";
  const named = keyNames[event.key] ?? event.key;
  const key = [...named].length === 1 ? named.toUpperCase() : named;
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  parts.push(key);
  return parts.join("+");
}

export function matchesChord(event: ChordEvent, chord: string): boolean {
  const pressed = chordOf(event);
  return chord !== "" && pressed !== "" && pressed.toLowerCase() === chord.toLowerCase();
}

export function isApplePlatform(platform = typeof navigator === "undefined" ? "" : navigator.platform): boolean {
  return /Mac|iPod|iPhone|iPad/.test(platform);
}

export function displayChord(chord: string, apple = isApplePlatform()): string {
  if (!chord) return "";
  if (!apple) return chord;
  return chord.replace(/Ctrl/g, "⌘").replace(/Shift/g, "⇧").replace(/Alt/g, "⌥");
}

export interface SetShortcutResult {
  success: boolean;
  error?: string;
  conflictWith?: string;
}

export interface ShortcutListEntry {
  id: string;
  key: string;
  defaultKey: string;
  label: string;
  description: string;
  category: ShortcutCategory;
  isCustomized: boolean;
}

const reserved = new Set(["ctrl+b", "ctrl+i", "ctrl+u", "ctrl+z", "ctrl+y", "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+x"]);

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function loadCustomShortcuts(): Record<string, string> {
  const store = storage();
  if (!store) return {};
  try {
    const raw = store.getItem(customShortcutsKey);
    if (raw === null) return {};
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error("not an object");
    return Object.fromEntries(Object.entries(parsed).filter(([, v]) => typeof v === "string")) as Record<string, string>;
  } catch (error) {
    console.warn("Failed to load custom shortcuts:", error);
    return {};
  }
}

function persist(map: Record<string, string>): void {
  const store = storage();
  if (!store) return;
  try {
    store.setItem(customShortcutsKey, JSON.stringify(map));
  } catch (error) {
    console.warn("Failed to persist custom shortcuts:", error);
  }
}

interface ShortcutState {
  customShortcuts: Record<string, string>;
  getShortcutKey(id: string): string;
  hasCustomization(id: string): boolean;
  setShortcut(id: string, chord: string): SetShortcutResult;
  resetShortcut(id: string): void;
  resetAllShortcuts(): void;
  getAllShortcuts(): ShortcutListEntry[];
}

export const useShortcutStore = create<ShortcutState>()((set, get) => ({
  customShortcuts: loadCustomShortcuts(),
  getShortcutKey: (id) => get().customShortcuts[id] ?? byId.get(id)?.key ?? "",
  hasCustomization: (id) => id in get().customShortcuts,
  setShortcut(id, input) {
    const chord = input.trim();
    if (chord === "") {
      get().resetShortcut(id);
      return { success: true };
    }
    const lower = chord.toLowerCase();
    if (!/ctrl|alt/i.test(chord) && !/^f([1-9]|1[0-2])$/i.test(chord)) {
      return {
        success: false,
        error:
          "Custom shortcuts must include a modifier key (Ctrl or Alt) or a Function key (F1-F12) to avoid typing conflicts",
      };
    }
    if (reserved.has(lower)) return { success: false, error: `Shortcut "${chord}" is reserved for standard text editing` };
    if (id !== "quick_capture" && get().getShortcutKey("quick_capture").toLowerCase() === lower) {
      return { success: false, conflictWith: "Quick Capture", error: `Shortcut "${chord}" is reserved for Quick Capture` };
    }
    const clash = table.find((s) => s.id !== id && get().getShortcutKey(s.id).toLowerCase() === lower);
    if (clash) {
      return { success: false, conflictWith: clash.label, error: `Shortcut "${chord}" is already assigned to "${clash.label}"` };
    }
    const next = { ...get().customShortcuts, [id]: chord };
    set({ customShortcuts: next });
    persist(next);
    return { success: true };
  },
  resetShortcut(id) {
    const next = { ...get().customShortcuts };
    delete next[id];
    set({ customShortcuts: next });
    persist(next);
  },
  resetAllShortcuts() {
    set({ customShortcuts: {} });
    persist({});
  },
  getAllShortcuts: () =>
    table.map((s) => {
      const custom = get().customShortcuts[s.id];
      return {
        id: s.id,
        key: custom ?? s.key,
        defaultKey: s.key,
        label: s.label,
        description: s.description,
        category: s.category ?? "general",
        isCustomized: custom !== undefined && custom !== s.key,
      };
    }),
}));

/** The effective chord of a shortcut, in display form. */
export const shortcutText = (id: string) => displayChord(useShortcutStore.getState().getShortcutKey(id));

/** For components: the display chord of a shortcut, re-rendering when custom chords change. */
export function useChordText(): (id: string) => string {
  const custom = useShortcutStore((s) => s.customShortcuts);
  return (id) => displayChord(custom[id] ?? byId.get(id)?.key ?? "");
}
