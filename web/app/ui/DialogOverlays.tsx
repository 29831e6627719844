import { lazy, Suspense } from "react";
import { useInterfaceStore } from "../stores/interfaceStore";
import { QuickCaptureDialog } from "./QuickCaptureDialog";
import { TodayDialog } from "../../panels/capture/TodayDialog";

// The dialogs the interface store opens from anywhere: quick capture, the today view, and the move-to dialog,
// which loads only when first asked for.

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

export function DialogOverlays() {
  return (
    <>
      <QuickCaptureDialog />
      <TodayDialog />
      <MoveTo />
    </>
  );
}
