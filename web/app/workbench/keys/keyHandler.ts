import { panelSeams } from "../../ui/panelSeams";
import { createDailyNote } from "../../actions/daily";
import { createFolder, createNote } from "../../actions/entries";
import { closeNote } from "../../actions/openNote";
import { flushAll } from "../../actions/saving";
import { syncNow } from "../../actions/syncNow";
import { useConfigStore } from "../../stores/configStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { useNavigationStore } from "../../stores/navigationStore";
import { useNotesStore } from "../../stores/notesStore";
import { useTabsStore } from "../../stores/tabsStore";
import { useLayoutStore } from "../../stores/layoutStore";
import { chordOf, matchesChord, useShortcutStore } from "../../stores/shortcuts";
import { openDialog } from "../../ui/dialogRegistry";
import { holdKeys } from "../../ui/heldKeys";
import { openFromKeys } from "../../actions/openFromKeys";

// The one window-wide key handler. Chords are read from the store at each press, so a changed
// chord applies at once; the first match wins, in the fixed order below.

const inDialog = (target: EventTarget | null) =>
  target instanceof Element && target.closest('[role="dialog"], .modal, [data-modal-scope]') !== null;

// The panel is told by its side, not by its label, which changes with the language.
const inLeftPanel = (target: EventTarget | null) =>
  target instanceof Element && target.closest('aside[data-panel-side="left"]') !== null;

/** Whether the focus is in the note's own text (or nowhere), where keys typed on the way would land. */
function focusInNote(doc: Document): boolean {
  const active = doc.activeElement;
  return !active || active === doc.body || active.closest("#qm-active-note") !== null;
}

export function handleKeyDown(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.repeat) return;
  const key = (id: string) => useShortcutStore.getState().getShortcutKey(id);
  const is = (id: string) => matchesChord(event, key(id));
  const ui = useInterfaceStore.getState();
  const notes = useNotesStore.getState();
  const vaultOpen = notes.vault !== null;
  const dialog = inDialog(event.target);
  const inNoteFind = notes.activeRel !== null && !ui.prefsTabActive && !dialog && !inLeftPanel(event.target);
  const take = (run: () => void) => {
    event.preventDefault();
    run();
  };

  if (is("save_now")) {
    return take(() => {
      if (vaultOpen) void flushAll().then(() => syncNow({ quiet: true }));
    });
  }
  if (is("sync_now")) return take(() => vaultOpen && void syncNow());
  if (!vaultOpen) {
    if (is("settings")) take(() => ui.setSettingsTab("appearance"));
    return;
  }
  const chord = chordOf(event).toLowerCase();
  const quickCapture = useConfigStore.getState().config.behavior.quickCaptureShortcut || "Ctrl+Alt+N";
  const tabs = useTabsStore.getState();

  // The keys typed while a launcher opens are its; they wait until its field has the focus.
  const openLauncher = (flag: "commandPaletteOpen" | "quickSwitcherOpen", open: () => void) => {
    const was = useInterfaceStore.getState()[flag];
    open();
    if (!was && useInterfaceStore.getState()[flag]) holdKeys("field");
  };
  if (is("command_palette")) return take(() => openLauncher("commandPaletteOpen", () => ui.setCommandPaletteOpen(true)));
  if (is("quick_switcher")) return take(() => openLauncher("quickSwitcherOpen", () => ui.setQuickSwitcherOpen(true)));
  if (is("settings")) return take(() => ui.setSettingsTab("appearance"));
  if (is("toggle_sidebar")) return take(() => useLayoutStore.getState().toggleLeftPanel());
  if (is("zen_mode")) return take(() => ui.toggleZenMode());
  if (is("new_folder")) return dialog ? undefined : take(() => void createFolder());
  if (is("daily_note")) return dialog ? undefined : take(() => void createDailyNote());
  if (is("new_note")) return dialog ? undefined : take(() => void createNote());
  if (is("search")) {
    return take(() => {
      if (inNoteFind) ui.openFind();
      else {
        useLayoutStore.getState().setLeftPanelMinimized(false);
        ui.triggerFocusSearch();
      }
      // From a field already (the search itself) nothing goes astray.
      if (!(document.activeElement instanceof HTMLInputElement)) holdKeys("field");
    });
  }
  if (is("find_replace")) {
    return inNoteFind
      ? take(() => {
          ui.openFind({ replace: true });
          if (!(document.activeElement instanceof HTMLInputElement)) holdKeys("field");
        })
      : undefined;
  }
  if (is("close_note")) {
    if (dialog) return;
    return take(() => {
      const active = notes.activeRel;
      if (active && tabs.tabs.includes(active)) void tabs.closeTab(active, "primary");
      else void closeNote();
    });
  }
  if (is("document_outline")) return take(() => ui.toggleView("outlineOpen"));
  if (is("task_hub")) return take(() => ui.toggleView("taskHubOpen"));
  if (is("split_view") || chord === "ctrl+alt+\\") return take(() => tabs.toggleSplit());
  if (is("raw_mode")) {
    return take(() => {
      // The other surface takes the focus and the caret; what is typed meanwhile follows them.
      const follow = notes.activeRel !== null && !ui.prefsTabActive && focusInNote(document);
      ui.toggleRawMode();
      if (follow) holdKeys("field");
    });
  }
  if (is("today")) return take(() => panelSeams().openTodayView());
  if (matchesChord(event, quickCapture)) return take(() => openDialog("quickCapture"));
  const cycle = key("cycle_tabs").toLowerCase();
  if (chord === cycle || (event.shiftKey && chord === cycle.replace(/\+([^+]+)$/, "+shift+$1"))) {
    return take(() => {
      const step = event.shiftKey && chord !== cycle ? -1 : 1;
      const at = tabs.activeTab === null ? -1 : tabs.tabs.indexOf(tabs.activeTab);
      const next = tabs.tabs.length >= 2 && at >= 0 ? tabs.tabs[(at + step + tabs.tabs.length) % tabs.tabs.length] : null;
      void (next ? openFromKeys(next, () => tabs.cycleTab(step)) : tabs.cycleTab(step));
    });
  }
  if (is("graph")) return take(() => ui.toggleView("graphOpen"));
  if (is("shortcut_sheet") || event.key === "F1" || ((event.ctrlKey || event.metaKey) && event.key === "?")) {
    return take(() => ui.toggleView("shortcutsOpen"));
  }
  if (is("nav_back")) return take(() => void useNavigationStore.getState().back());
  if (is("nav_forward")) return take(() => void useNavigationStore.getState().forward());
}

function onMouseButton(event: MouseEvent): void {
  if (event.button !== 3 && event.button !== 4) return;
  event.preventDefault();
  if (event.type !== "mouseup" || useNotesStore.getState().vault === null) return;
  const navigation = useNavigationStore.getState();
  void (event.button === 3 ? navigation.back() : navigation.forward());
}

export function installKeyHandler(win: Window = window): () => void {
  win.addEventListener("keydown", handleKeyDown);
  win.addEventListener("mousedown", onMouseButton);
  win.addEventListener("mouseup", onMouseButton);
  return () => {
    win.removeEventListener("keydown", handleKeyDown);
    win.removeEventListener("mousedown", onMouseButton);
    win.removeEventListener("mouseup", onMouseButton);
  };
}
