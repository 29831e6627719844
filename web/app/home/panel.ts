import { createElement } from "react";
import type { PanelContribution } from "../../panels/contribution";
import { translate } from "../i18n/translate";
import { HomeView } from "./HomeView";

/** Home: the main pane while no note is open. */
export const homePanel: PanelContribution = {
  id: "home",
  get title() {
    return translate("tabs.home");
  },
  body: () => createElement(HomeView),
};
