import { createElement } from "react";
import { translate } from "../../app/i18n/translate";
import { PreferencesTab } from "./PreferencesTab";
import { DockedPreferences, SettingsDialog } from "./SettingsDialog";
import type { PanelContribution } from "../../app/ui/contribution";

/** The Preferences: a tab of the main pane, the split pane, or a window of their own. */
export const preferencesPanel: PanelContribution = {
  id: "preferences",
  get title() {
    return translate("tabs.preferences");
  },
  body: (place) => (place === "tab" || place === "split" ? createElement(DockedPreferences, { placement: place }) : createElement(SettingsDialog)),
  tab: () => createElement(PreferencesTab),
};
