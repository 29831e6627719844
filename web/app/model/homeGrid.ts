import { homeSizeCols, homeSizeFor, type SectionRecord } from "./sections";

// Packing Home's cards into rows of 12 columns: spans per grid mode, then each row's free
// columns handed to the cards that may grow.

export type GridMode = "single" | "narrow" | "wide";

export interface PackedCard {
  id: string;
  span: number;
  row: number;
  /** Shares its row with exactly one other card. */
  paired: boolean;
}

export const gridModeFor = (width: number): GridMode => (width < 560 ? "single" : width < 900 ? "narrow" : "wide");

const round2 = (n: number) => Math.round(n * 100) / 100;

export function baseSpan(section: Pick<SectionRecord, "id" | "homeCols" | "homeSize">): number {
  return section.homeCols ?? homeSizeCols[homeSizeFor(section.id, section.homeSize)];
}

export function modeSpan(span: number, mode: GridMode): number {
  if (mode === "single") return 12;
  if (mode === "narrow") return span <= 5 ? 5 : span <= 8 ? 7 : 12;
  return Math.min(12, Math.max(2, span));
}

export function packHome(sections: Pick<SectionRecord, "id" | "homeCols" | "homeSize">[], mode: GridMode): PackedCard[] {
  const cards = sections.map((s) => ({
    id: s.id,
    span: modeSpan(baseSpan(s), mode),
    grow: !(mode === "wide" && s.homeCols !== undefined),
  }));
  const rows: (typeof cards)[] = [];
  let row: typeof cards = [];
  let used = 0;
  for (const card of cards) {
    if (row.length > 0 && used + card.span > 12 + 0.001) {
      rows.push(row);
      row = [];
      used = 0;
    }
    row.push({ ...card });
    used += card.span;
  }
  if (row.length > 0) rows.push(row);

  const packed: PackedCard[] = [];
  rows.forEach((cardsInRow, index) => {
    const free = round2(12 - cardsInRow.reduce((sum, c) => sum + c.span, 0));
    const growable = cardsInRow.filter((c) => c.grow);
    if (free > 0.001 && growable.length > 0) {
      const even =
        growable.length === cardsInRow.length &&
        cardsInRow.every((c) => c.span === cardsInRow[0].span) &&
        12 % cardsInRow.length === 0;
      if (even) cardsInRow.forEach((c) => (c.span = 12 / cardsInRow.length));
      else {
        const widest = growable.reduce((best, c) => (c.span > best.span ? c : best), growable[0]);
        widest.span = round2(widest.span + free);
      }
    }
    for (const c of cardsInRow) packed.push({ id: c.id, span: c.span, row: index, paired: cardsInRow.length === 2 });
  });
  return packed;
}
