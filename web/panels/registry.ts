import type { PanelContribution } from "./contribution";
import { filesPanel } from "./files";
import { homePanels } from "./homePanels";
import { widgetPanels } from "../app/home/widgets";

// Every panel the shell can place, by section id. A section whose panel is not listed is not shown.

// The entry types differ from panel to panel; readers of the list use only what every panel has.
type AnyPanel = PanelContribution<never, never>;

export const PANELS: readonly AnyPanel[] = [filesPanel, ...homePanels, ...widgetPanels];

const byId = new Map(PANELS.map((panel) => [panel.id, panel]));

export function panelFor(id: string): AnyPanel | null {
  return byId.get(id) ?? null;
}
