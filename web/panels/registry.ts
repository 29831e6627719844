import type { PanelContribution } from "./contribution";
import { filesPanel } from "./files";
import { tasksPanel } from "./tasks";
import { widgetPanels } from "../app/home/widgets";

// Every panel the shell can place, by section id. A section whose panel is not listed is not shown.

// The entry types differ from panel to panel; readers of the list use only what every panel has.
type AnyPanel = PanelContribution<never, never>;

const ownPanels: readonly AnyPanel[] = [filesPanel, tasksPanel];
const own = new Set(ownPanels.map((panel) => panel.id));

export const PANELS: readonly AnyPanel[] = [...ownPanels, ...widgetPanels.filter((panel) => !own.has(panel.id))];

const byId = new Map(PANELS.map((panel) => [panel.id, panel]));

export function panelFor(id: string): AnyPanel | null {
  return byId.get(id) ?? null;
}
