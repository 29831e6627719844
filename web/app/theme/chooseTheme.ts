import { useConfigStore } from "../stores/configStore";
import { modeAfterChoosing } from "./applyTheme";
import { normalizeThemeId } from "./themes";

/** Stores a chosen theme normalised, and switches the mode when it would hide that theme. */
export function chooseTheme(id: string): void {
  const store = useConfigStore.getState();
  const theme = normalizeThemeId(id);
  const mode = modeAfterChoosing(theme, store.config.theme.mode);
  if (mode !== store.config.theme.mode) store.setThemeMode(mode);
  useConfigStore.getState().setTheme(theme);
}
