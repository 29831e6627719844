import { openTodayView } from "../capture/openTodayView";
import { createDailyNote } from "../../app/actions/daily";
import { createFolder, createHandwritingPage, createNote } from "../../app/actions/entries";
import { closeNote } from "../../app/actions/openNote";
import { saveActiveNote } from "../../app/actions/saving";
import { syncNow } from "../../app/actions/syncNow";
import { translate } from "../../app/i18n/translate";
import { useConfigStore } from "../../app/stores/configStore";
import { useFocusTimer } from "../../app/stores/focusTimer";
import { useIndexStore } from "../../app/stores/indexStore";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { useLayoutStore } from "../../app/stores/layoutStore";
import { useNavigationStore } from "../../app/stores/navigationStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import type { CommandContext } from "./commands";
import { pickRandomNote } from "./paletteRows";
import { openDialog } from "../../app/ui/dialogRegistry";

// What the palette's commands do, bound to the application's stores and actions.

const ui = () => useInterfaceStore.getState();
const activeRel = () => useNotesStore.getState().activeRel;

function openSettings(section = "appearance"): void {
  if (useNotesStore.getState().vault === null) useLayoutStore.getState().setPreferencesPlacement("floating");
  ui().setSettingsTab(section);
}

export const liveCommandContext: CommandContext = {
  createNote: () => void createNote(),
  createHandwritingPage: () => void createHandwritingPage(),
  createFolder: () => void createFolder(),
  createDailyNote: () => void createDailyNote(),
  openSettings,
  toggleSidebar: () => useLayoutStore.getState().toggleLeftPanel(),
  toggleZenMode: () => ui().toggleZenMode(),
  setTheme: (id) => useConfigStore.getState().setTheme(id),
  saveActiveNote: () => void saveActiveNote(),
  closeActiveNote: () => void closeNote(),
  focusSearch: () => ui().triggerFocusSearch(),
  openTaskHub: () => openDialog("taskHub"),
  toggleOutline: () => ui().toggleOutline(),
  openToday: () => openTodayView({ toggle: false }),
  quickCapture: () => openDialog("quickCapture"),
  toggleRawMode: () => ui().toggleRawMode(),
  openTrash: () => openDialog("trash"),
  openShortcuts: () => openDialog("shortcuts"),
  openFeedback: () => openDialog("feedback"),
  openInsights: () => openDialog("insights"),
  openHealth: () => openDialog("health"),
  openGraph: () => openDialog("graph"),
  openHistory: () => openDialog("history"),
  toggleSplit: () => useTabsStore.getState().toggleSplit(),
  backupNow: () => openSettings("vault"),
  findInNote: () => ui().openFind(),
  replaceInNote: () => ui().openFind({ replace: true }),
  goBack: () => void useNavigationStore.getState().back(),
  goForward: () => void useNavigationStore.getState().forward(),
  openRandomNote: () => {
    const rel = pickRandomNote(useIndexStore.getState().notes, activeRel());
    if (rel) void useTabsStore.getState().openTab(rel);
    else addToast({ title: translate("commands.noRandomNote"), description: translate("commands.noRandomNoteDesc") });
  },
  toggleFocusTimer: () => useFocusTimer.getState().toggle(),
  stopFocusTimer: () => useFocusTimer.getState().stop(),
  toggleTypewriter: () => {
    const editor = useConfigStore.getState().config.editor;
    useConfigStore.getState().setEditor({ typewriterScroll: !(editor.typewriterScroll ?? false) });
  },
  toggleFocusHighlight: () => {
    const editor = useConfigStore.getState().config.editor;
    useConfigStore.getState().setEditor({ focusParagraph: !(editor.focusParagraph ?? false) });
  },
  moveNote: () => {
    const rel = activeRel();
    if (rel) ui().setMoveToRel(rel);
    else addToast({ title: translate("commands.noActiveNoteToMove") });
  },
  syncAll: () => void syncNow(),
  insertDrawing: () => window.dispatchEvent(new CustomEvent("korvane:insert-drawing")),
};
