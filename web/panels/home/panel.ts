import { createElement } from "react";
import type { PanelContribution } from "../../app/ui/contribution";
import { translate } from "../../app/i18n/translate";
import { HomeView } from "./HomeView";

/** Home: the main pane while no note is open. */
export const homePanel: PanelContribution = {
  id: "home",
  get title() {
    return translate("tabs.home");
  },
  body: () => createElement(HomeView),
};
