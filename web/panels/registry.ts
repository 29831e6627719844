import type { AnyPanel } from "../app/ui/panelRegistry";
import { filesPanel } from "./files";
import { homePanels } from "./homePanels";
import { homePanel } from "./home/panel";
import { linksPanel } from "./links";
import { localGraphPanel } from "./graph";
import { outlinePanel } from "./outline";
import { statsPanel } from "./stats";
import { tasksPanel } from "./tasks";
import { widgetPanels } from "./home/widgets";
import { preferencesPanel } from "./preferences";

// Every panel the shell can place: the sections of the docks, Home and floating windows, and the
// views of the editor area (Home, the Preferences).

const ownPanels: readonly AnyPanel[] = [
  homePanel,
  preferencesPanel,
  filesPanel,
  outlinePanel,
  linksPanel,
  localGraphPanel,
  statsPanel,
  tasksPanel,
  ...homePanels,
];
const own = new Set(ownPanels.map((panel) => panel.id));

export const PANELS: readonly AnyPanel[] = [...ownPanels, ...widgetPanels.filter((panel) => !own.has(panel.id))];
