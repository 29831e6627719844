import { setEditorLanguageSource } from "../../editor/strings";
import { dailyNoteTemplates } from "../../editor/templates/templates";
import { registerCoreEventHandlers } from "../actions/coreEvents";
import { registerEnsureDailyNote } from "../actions/daily";
import { ensureDailyNote, registerDailyTemplates } from "../actions/dailyNote";
import { createHandwritingPage } from "../actions/entries";
import { closeNote, openNote } from "../actions/openNote";
import { flushAll } from "../actions/saving";
import { applyEditorFont, applyUiFont, loadFontFaces } from "../fonts/fonts";
import { currentLanguage, setLanguageSettingSource, translate } from "../i18n/translate";
import { registerConfigAppliers, useConfigStore } from "../stores/configStore";
import { addToast, registerLeftPanelReveal, useInterfaceStore } from "../stores/interfaceStore";
import { useIndexStore } from "../stores/indexStore";
import { useLayoutStore } from "../stores/layoutStore";
import { registerNavigationDeps } from "../stores/navigationStore";
import { useNotesStore } from "../stores/notesStore";
import { registerTabDeps, rememberedTabsLimit, setTabTextSource, useTabsStore } from "../stores/tabsStore";
import { registerWritingStats } from "../stores/writingStats";
import { add, baseline, hydrate, record } from "../stores/writingStatsStore";
import { applyTheme, followSystemScheme } from "../theme/applyTheme";
import { setBeforeExit } from "../shell";
import { lastFlush, requestQuit } from "../workbench/quitFlow";
import { installSyncWiring } from "../sync/syncWiring";
import { installAppEditorHost } from "./editorHost";

// The one place that connects the features: the stores, editor and appearance modules each offer
// their seams, and this file fills them once at start-up, before the first frame. The panels fill
// theirs in `panels/install`, which the page's entry runs first.
// The seams stay because the lower modules must not import the ones above them.

let composed = false;

export function composeApp(): void {
  if (composed) return;
  composed = true;

  // Appearance and writing statistics follow the configuration and the notes store.
  // The interface and the editor speak the configured language.
  setLanguageSettingSource(() => useConfigStore.getState().config.ui.language);
  setEditorLanguageSource(() => currentLanguage());

  registerConfigAppliers({
    applyTheme,
    applyInterfaceFont: applyUiFont,
    applyNoteFont: (id) => {
      void loadFontFaces(id);
      applyEditorFont(id);
    },
    setWritingDays: hydrate,
  });
  registerWritingStats({ setBaseline: baseline, recordSave: record, addCaptured: add });
  registerEnsureDailyNote(ensureDailyNote);
  registerDailyTemplates(dailyNoteTemplates);
  followSystemScheme(() => useConfigStore.getState().config.theme);

  // The editor, the note header and the drawing views.
  installAppEditorHost();

  registerLeftPanelReveal(() => useLayoutStore.getState().setLeftPanelMinimized(false));
  window.addEventListener("korvane:create-handwriting-page", () => void createHandwritingPage());

  // The tabs open and close notes through the notes actions.
  registerTabDeps({
    openNote: (rel) => openNote(rel),
    closeNote,
    flushAll,
    activeNote: () => useNotesStore.getState().activeRel,
    leavePreferencesTab: () => useInterfaceStore.getState().setPrefsTabActive(false),
    warn: (title, description) => addToast({ title, description, variant: "warning" }),
  });
  setTabTextSource((key) => translate(`tabs.${key}`));
  registerNavigationDeps({
    exists: (rel) => {
      const { notes, notesMap } = useIndexStore.getState();
      return notes.length === 0 ? undefined : notesMap.has(rel);
    },
    open: (rel) => openNote(rel),
    activeRel: () => useNotesStore.getState().activeRel,
  });
  registerCoreEventHandlers({ requestQuit: () => void requestQuit() });
  setBeforeExit(lastFlush);
  installSyncWiring();

  // The tab list survives restarts through the configuration, while a vault is open.
  let previous = useTabsStore.getState().tabs;
  useTabsStore.subscribe((s) => {
    if (s.tabs === previous) return;
    previous = s.tabs;
    if (!useNotesStore.getState().vault) return;
    useConfigStore.getState().setUi({ openTabs: s.tabs.slice(0, rememberedTabsLimit) });
  });
}
