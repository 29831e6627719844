import { Suspense, type ComponentType, type ReactNode } from "react";
import { useInterfaceStore, type ViewFlag } from "../stores/interfaceStore";

/** A lazily loaded dialog with the `isOpen` and `onClose` pair, shown while its flag is set. */
export function FlagDialog({ flag, Dialog }: { flag: ViewFlag; Dialog: ComponentType<{ isOpen: boolean; onClose: () => void }> }) {
  const open = useInterfaceStore((s) => s[flag]);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <Dialog isOpen onClose={() => useInterfaceStore.getState().setView(flag, false)} />
    </Suspense>
  );
}

type InterfaceState = ReturnType<typeof useInterfaceStore.getState>;

/** A lazily loaded dialog drawn while the interface store's state says so; with no condition, always (it shows itself). */
export function LazyDialog({ when, children }: { when?: (state: InterfaceState) => boolean; children: ReactNode }) {
  const shown = useInterfaceStore((s) => (when ? when(s) : true));
  if (!shown) return null;
  return <Suspense fallback={null}>{children}</Suspense>;
}
