import { createElement, type ReactNode } from "react";
import { translate } from "../../../app/i18n/translate";
import type { PanelContribution } from "../../../app/ui/contribution";
import { isNoteCard, noteCardPath, SECTION_REGISTRY, type Placement } from "../../../app/model/sections";
import { useIndexStore } from "../../../app/stores/indexStore";
import { homePanels } from "../../homePanels";
import { useHasLinks, VaultGraphWidget } from "../../graph";
import { NoteCardWidget } from "../../notecards";
import { useLookBackEmpty } from "../../lookback/useLookBackEmpty";
import { TagsPanel } from "../../tags/TagsPanel";
import { TasksWidget, useTasksWidgetState } from "../../tasks";
import type { WidgetPlacement } from "../../tasks/taskRules";

// The widgets Home can hold: each one's body, and what its card frame shows about it (a badge,
// or the empty text when it has nothing to show).

type Body = (placement: string) => ReactNode;

const bodies: Record<string, Body> = {
  tags: () => createElement(TagsPanel),
  tasks: (placement) => createElement(TasksWidget, { placement: placement as WidgetPlacement }),
  vaultGraph: (placement) => createElement(VaultGraphWidget, { placement }),
};

const homeBodies = new Map(homePanels.map((panel) => [panel.id, panel.body]));

/** Frameless widgets draw without a card head outside edit mode. */
export const bareWidgets = new Set(["capture"]);

export function widgetBody(id: string, placement: string): ReactNode {
  if (isNoteCard(id)) return createElement(NoteCardWidget, { rel: noteCardPath(id) });
  return bodies[id]?.(placement) ?? homeBodies.get(id)?.(placement as Placement) ?? null;
}

/** The widgets as panels, so the side panels and floating windows hold them too. */
export const widgetPanels: readonly PanelContribution[] = Object.entries(bodies).map(([id, body]) => ({
  id,
  title: SECTION_REGISTRY[id].title,
  body,
}));

export interface WidgetState {
  badge: string | null;
  emptyText: string | null;
}

const none = (): WidgetState => ({ badge: null, emptyText: null });
const stateHooks: Record<string, () => WidgetState> = {
  notes: () => {
    const count = useIndexStore((s) => s.notes.length);
    return { badge: count > 0 ? String(count) : null, emptyText: null };
  },
  tags: () => {
    const count = useIndexStore((s) => s.tags.length);
    return { badge: count > 0 ? String(count) : null, emptyText: count === 0 ? translate("home.widgets.tagsEmpty") : null };
  },
  tasks: () => {
    const { badge, empty } = useTasksWidgetState();
    return { badge, emptyText: empty ? translate("taskViews.empty") : null };
  },
  resurface: () => ({ badge: null, emptyText: useLookBackEmpty() ? translate("home.widgets.resurfaceEmpty") : null }),
  vaultGraph: () => ({ badge: null, emptyText: useHasLinks() ? null : translate("graph.widget.empty") }),
};

/**
 * The badge and the empty state of a widget, as its card head shows them. Each card is keyed by
 * its id, so the hooks a card calls never change between renders.
 */
export function useWidgetState(id: string): WidgetState {
  return (stateHooks[id] ?? none)();
}
