import { createElement } from "react";
import { HomeView } from "../home/HomeView";
import { registerPreferences } from "../preferences/register";
import { translate } from "../i18n/translate";
import { closeNote, openNote } from "../notes/openNote";
import { reorganiseDailyNotes } from "../notes/daily";
import { createHandwritingPage } from "../notes/entries";
import { flushAll } from "../notes/saving";
import { registerReorganiseDailyNotes } from "../preferences/EditorSection";
import { useConfigStore } from "../stores/configStore";
import { addToast, registerLeftPanelReveal, useInterfaceStore } from "../stores/interfaceStore";
import { registerHomeCards } from "../../panels/files/homeCards";
import { useLayoutStore } from "./layoutStore";
import { noteCardId } from "./sections";
import { useNotesStore } from "../stores/notesStore";
import { registerLayoutSlot } from "./slots";
import { registerTabDeps, rememberedTabsLimit, setTabTextSource, useTabsStore } from "../stores/tabsStore";

// Connects the layout's stores to the notes modules, once, when the open-vault interface first
// draws.

// The home view fills its place before the first frame is drawn.
registerLayoutSlot("homeView", () => createElement(HomeView));
registerPreferences();

let wired = false;

export function wireShell(): void {
  if (wired) return;
  wired = true;
  registerReorganiseDailyNotes(reorganiseDailyNotes);
  window.addEventListener("korvane:create-handwriting-page", () => void createHandwritingPage());
  registerTabDeps({
    openNote: (rel) => openNote(rel),
    closeNote,
    flushAll,
    activeNote: () => useNotesStore.getState().activeRel,
    leavePreferencesTab: () => useInterfaceStore.getState().setPrefsTabActive(false),
    warn: (title, description) => addToast({ title, description, variant: "warning" }),
  });
  setTabTextSource((key) => translate(`tabs.${key}`));
  registerLeftPanelReveal(() => useLayoutStore.getState().setLeftPanelMinimized(false));
  registerHomeCards({
    pin: (rel, index) => useLayoutStore.getState().pinNoteToHome(rel, index),
    has: (rel) => useLayoutStore.getState().sections.some((s) => s.id === noteCardId(rel)),
    remove: (rel) => useLayoutStore.getState().removeSection(noteCardId(rel)),
  });

  // The tab list survives restarts through the configuration, while a vault is open.
  let previous = useTabsStore.getState().tabs;
  useTabsStore.subscribe((s) => {
    if (s.tabs === previous) return;
    previous = s.tabs;
    if (!useNotesStore.getState().vault) return;
    useConfigStore.getState().setUi({ openTabs: s.tabs.slice(0, rememberedTabsLimit) });
  });
}
