import { lazy, Suspense } from "react";
import { useInterfaceStore } from "../stores/interfaceStore";
import type { DialogContribution } from "./dialogRegistry";
import { QuickCaptureDialog } from "./QuickCaptureDialog";

// The two dialogs of the shell's own: quick capture, and move-to (loaded when first asked for).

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

export const quickCaptureDialog: DialogContribution = {
  id: "quickCapture",
  open: () => useInterfaceStore.getState().setView("quickCaptureOpen", true),
  overlay: () => <QuickCaptureDialog />,
};

/** Opens when an entry to move is set. */
export const moveToDialog: DialogContribution = { id: "moveTo", overlay: () => <MoveTo /> };
