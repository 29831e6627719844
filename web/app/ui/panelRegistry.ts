import type { PanelContribution } from "./contribution";

// Every panel the shell can place, by id, as the panels registered them at start-up. A section
// whose panel is not registered is not shown.

// The entry types differ from panel to panel; readers of the list use only what every panel has.
export type AnyPanel = PanelContribution<never, never>;

let byId = new Map<string, AnyPanel>();

export function registerPanels(panels: readonly AnyPanel[]): void {
  byId = new Map(panels.map((panel) => [panel.id, panel]));
}

export function panelFor(id: string): AnyPanel | null {
  return byId.get(id) ?? null;
}
