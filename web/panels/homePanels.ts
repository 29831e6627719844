import { calendarPanel } from "./calendar";
import { capturePanel } from "./capture";
import type { PanelContribution } from "../app/ui/contribution";
import { lookBackPanel } from "./lookback";
import { notesPanel } from "./notes";

// The panels that Home holds by default and the side panels can hold too.
export const homePanels: readonly PanelContribution[] = [capturePanel, notesPanel, calendarPanel, lookBackPanel];
