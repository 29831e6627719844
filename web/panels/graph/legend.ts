import type { GraphColours } from "./colours";
import { groupColour, type LegendEntry } from "./graphModel";

// The legend's rows: every entry, or with more than 8 the first 7 and one "Other" row that takes
// the colour of index 7.

export interface LegendRow {
  key: string;
  label: string;
  colour: number;
  /** The number of entries folded into the "Other" row. */
  other?: number;
}

export function legendRows(legend: readonly LegendEntry[]): LegendRow[] {
  if (legend.length <= 8) return legend.map(({ key, label, colour }) => ({ key, label, colour }));
  return [...legend.slice(0, 7).map(({ key, label, colour }) => ({ key, label, colour })), { key: "\u0000other", label: "", colour: 7, other: legend.length - 7 }];
}

export const groupColourOf = (index: number, colours: GraphColours) => groupColour(index, colours.scheme, colours.muted);
