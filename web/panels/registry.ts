import type { PanelContribution } from "../app/ui/contribution";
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

// Every panel the shell can place, by id: the sections of the docks, Home and floating windows,
// and the views of the editor area (Home, the Preferences). A section whose panel is not listed is
// not shown.

// The entry types differ from panel to panel; readers of the list use only what every panel has.
type AnyPanel = PanelContribution<never, never>;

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

const byId = new Map(PANELS.map((panel) => [panel.id, panel]));

export function panelFor(id: string): AnyPanel | null {
  return byId.get(id) ?? null;
}
