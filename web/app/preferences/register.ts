import { createElement } from "react";
import { registerLayoutSlot } from "../workbench/desktop/slots";
import { DockedPreferences, SettingsDialog } from "./SettingsDialog";
import { PreferencesTab } from "./PreferencesTab";

/** Puts the Preferences into the shell's places: the tab, the split pane and the window. */
export function registerPreferences(): void {
  registerLayoutSlot("preferencesTab", () => createElement(DockedPreferences, { placement: "tab" }));
  registerLayoutSlot("preferencesSplit", () => createElement(DockedPreferences, { placement: "split" }));
  registerLayoutSlot("preferencesWindow", () => createElement(SettingsDialog));
  registerLayoutSlot("preferencesTabButton", () => createElement(PreferencesTab));
}
