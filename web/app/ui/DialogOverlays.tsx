import { lazy, Suspense, type ComponentType } from "react";
import { CommandPalette } from "../../panels/palette";
import { HistoryPopover } from "../../panels/history";
import { QuickSwitcher } from "../../panels/switcher";
import { TaskHubModal } from "../../panels/taskHub";
import { TrashModal } from "../../panels/trash";
import { ShortcutsModal } from "../../panels/shortcuts";
import { HealthModal } from "../../panels/health";
import { InsightsModal } from "../../panels/insights";
import { ImageLightbox } from "../../panels/imageViewer";
import { FeedbackModal } from "../../panels/feedback";
import { GraphModal } from "../../panels/graph";
import { useInterfaceStore } from "../stores/interfaceStore";
import { useNarrowLayout } from "./narrow";
import { QuickCaptureDialog } from "./QuickCaptureDialog";
import { TodayDialog } from "../../panels/capture/TodayDialog";

// The dialogs the interface store opens from anywhere: quick capture, the today view, and the
// dialogs that load only when first asked for (move-to, the task hub, Recently deleted, version
// history, the shortcuts sheet, notes health, insights, the graph, the command palette, the
// quick switcher, the image viewer and the feedback form).

const MoveToModal = lazy(() => import("./MoveToModal"));

function MoveTo() {
  const rel = useInterfaceStore((s) => s.moveToRel);
  if (rel === null) return null;
  return (
    <Suspense fallback={null}>
      <MoveToModal isOpen rel={rel} onClose={() => useInterfaceStore.getState().setMoveToRel(null)} />
    </Suspense>
  );
}

/** A lazily loaded dialog with the `isOpen` and `onClose` pair, shown while its flag is set. */
function FlagDialog({ flag, Dialog }: { flag: "trashOpen" | "historyOpen" | "shortcutsOpen" | "healthOpen" | "insightsOpen" | "graphOpen"; Dialog: ComponentType<{ isOpen: boolean; onClose: () => void }> }) {
  const open = useInterfaceStore((s) => s[flag]);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <Dialog isOpen onClose={() => useInterfaceStore.getState().setView(flag, false)} />
    </Suspense>
  );
}

function Lightbox() {
  const open = useInterfaceStore((s) => s.lightbox !== null);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <ImageLightbox />
    </Suspense>
  );
}

function Feedback() {
  const open = useInterfaceStore((s) => s.feedbackOpen);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <FeedbackModal />
    </Suspense>
  );
}

export function DialogOverlays() {
  // The palette and the switcher are keyboard launchers of the wide layout only.
  const narrow = useNarrowLayout();
  return (
    <>
      <QuickCaptureDialog />
      <TodayDialog />
      <MoveTo />
      <Suspense fallback={null}>
        <TaskHubModal />
      </Suspense>
      <FlagDialog flag="trashOpen" Dialog={TrashModal} />
      <FlagDialog flag="historyOpen" Dialog={HistoryPopover} />
      <FlagDialog flag="shortcutsOpen" Dialog={ShortcutsModal} />
      <FlagDialog flag="healthOpen" Dialog={HealthModal} />
      <FlagDialog flag="insightsOpen" Dialog={InsightsModal} />
      <Lightbox />
      <Feedback />
      <FlagDialog flag="graphOpen" Dialog={GraphModal} />
      {!narrow && (
        <Suspense fallback={null}>
          <CommandPalette />
          <QuickSwitcher />
        </Suspense>
      )}
    </>
  );
}
