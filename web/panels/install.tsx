import { reorganiseDailyNotes } from "../app/actions/daily";
import { noteCardId } from "../app/model/sections";
import { removeNoteCardWithUndo, useLayoutStore } from "../app/stores/layoutStore";
import { moveToDialog, quickCaptureDialog } from "../app/ui/appDialogs";
import { registerDialogs } from "../app/ui/dialogRegistry";
import { registerPanels } from "../app/ui/panelRegistry";
import { registerPanelSeams } from "../app/ui/panelSeams";
import { openTodayView } from "./capture/openTodayView";
import { todayDialog } from "./capture/dialog";
import { feedbackDialog } from "./feedback/dialog";
import { fileEntryActions } from "./files/entryActions";
import { registerHomeCards } from "./files/homeCards";
import { confirmDeleteOne } from "./files/treeActions";
import { graphDialog } from "./graph/dialog";
import { healthDialog } from "./health/dialog";
import { historyDialog } from "./history/dialog";
import { imageViewerDialog } from "./imageViewer/dialog";
import { insightsDialog } from "./insights/dialog";
import { OutlinePane } from "./outline";
import { OutlinePanel } from "./outline/OutlinePanel";
import { paletteDialog } from "./palette/dialog";
import { registerReorganiseDailyNotes } from "./preferences/EditorSection";
import { PANELS } from "./registry";
import { shortcutsDialog } from "./shortcuts/dialog";
import { switcherDialog } from "./switcher/dialog";
import { taskHubDialog } from "./taskHub/dialog";
import { TaskMetaSurface } from "./tasks/TaskMetaEditor";
import { trashDialog } from "./trash/dialog";

let installed = false;

/** Hands the shell every panel, dialog and seam the panels fill; the page's entry runs it before the interface starts. */
export function installPanels(): void {
  if (installed) return;
  installed = true;
  registerPanels(PANELS);
  // Lowest first: a dialog opened over another is drawn above it.
  registerDialogs([
    quickCaptureDialog,
    todayDialog,
    moveToDialog,
    taskHubDialog,
    trashDialog,
    historyDialog,
    shortcutsDialog,
    healthDialog,
    insightsDialog,
    imageViewerDialog,
    feedbackDialog,
    graphDialog,
    paletteDialog,
    switcherDialog,
  ]);
  registerPanelSeams({
    outlinePane: () => <OutlinePane />,
    outlineSheet: (onJump) => <OutlinePanel onJump={onJump} />,
    fileEntryActions,
    confirmDeleteOne: (rel, kind) => confirmDeleteOne(rel, kind),
    openTodayView: () => openTodayView(),
    taskMetaEditor: (props) => <TaskMetaSurface {...props} />,
  });
  registerReorganiseDailyNotes(reorganiseDailyNotes);
  registerHomeCards({
    pin: (rel, index) => useLayoutStore.getState().pinNoteToHome(rel, index),
    has: (rel) => useLayoutStore.getState().sections.some((s) => s.id === noteCardId(rel)),
    remove: (rel) => removeNoteCardWithUndo(rel),
  });
}
