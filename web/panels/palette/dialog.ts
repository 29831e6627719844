import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { LazyDialog } from "../../app/ui/FlagDialog";
import { CommandPalette } from ".";

export const paletteDialog: DialogContribution = {
  id: "palette",
  open: () => useInterfaceStore.getState().setCommandPaletteOpen(true),
  overlay: () => createElement(LazyDialog, { children: createElement(CommandPalette) }),
  wideOnly: true,
};
