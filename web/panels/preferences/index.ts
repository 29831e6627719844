import { createElement } from "react";
import { translate } from "../../app/i18n/translate";
import { PreferencesTab } from "../../app/preferences/PreferencesTab";
import { DockedPreferences, SettingsDialog } from "../../app/preferences/SettingsDialog";
import type { PanelContribution } from "../contribution";

/** The Preferences: a tab of the main pane, the split pane, or a window of their own. */
export const preferencesPanel: PanelContribution = {
  id: "preferences",
  get title() {
    return translate("tabs.preferences");
  },
  body: (place) => (place === "tab" || place === "split" ? createElement(DockedPreferences, { placement: place }) : createElement(SettingsDialog)),
  tab: () => createElement(PreferencesTab),
};
