import { lazy, Suspense } from "react";
import { HistoryPopover } from "../../panels/history";
import { TaskHubModal } from "../../panels/taskHub";
import { TrashModal } from "../../panels/trash";
import { useInterfaceStore } from "../stores/interfaceStore";
import { QuickCaptureDialog } from "./QuickCaptureDialog";

// The dialogs the interface store opens from anywhere: quick capture, and the dialogs that load
// only when first asked for (move-to, the task hub, Recently deleted, version history).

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

function Trash() {
  const open = useInterfaceStore((s) => s.trashOpen);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <TrashModal isOpen onClose={() => useInterfaceStore.getState().setTrashOpen(false)} />
    </Suspense>
  );
}

function History() {
  const open = useInterfaceStore((s) => s.historyOpen);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <HistoryPopover isOpen onClose={() => useInterfaceStore.getState().setHistoryOpen(false)} />
    </Suspense>
  );
}

export function DialogOverlays() {
  return (
    <>
      <QuickCaptureDialog />
      <MoveTo />
      <Suspense fallback={null}>
        <TaskHubModal />
      </Suspense>
      <Trash />
      <History />
    </>
  );
}
