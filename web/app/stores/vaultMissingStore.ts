import { create } from "zustand";

// Whether the open vault's folder has gone from where it was opened (moved, renamed or deleted
// by another program). Nothing can be read or written there until it is found again or closed.

export const useVaultMissingStore = create<{ missing: boolean }>()(() => ({ missing: false }));

export function setVaultMissing(missing: boolean): void {
  if (useVaultMissingStore.getState().missing !== missing) useVaultMissingStore.setState({ missing });
}
