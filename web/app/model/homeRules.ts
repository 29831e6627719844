import { inPlacement } from "./layoutRules";
import { isNoteCard, placementAllowed, registryEntry, SECTION_REGISTRY, type Placement, type SectionRecord } from "./sections";

// Home's arithmetic kept apart from React: resizing in columns and rows, the text-size steps,
// where a drop lands, which widgets can still be added, and the note-card search.

export const homeGap = 16;
export const minCols = 2;
export const maxCols = 12;
export const minHomeHeight = 72;
export const maxHomeHeight = 1600;
export const TEXT_SCALE_STEPS = [0.85, 1, 1.15, 1.3, 1.5, 1.75, 2] as const;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const hundredths = (value: number) => Math.round(value * 100) / 100;

/** Snapping is the grid's switch, turned the other way while Alt is held. */
export const snapping = (homeSnap: boolean, altKey: boolean) => homeSnap !== altKey;

/** Columns for a card `px` wide in a grid `gridWidth` wide. */
export function colsForWidth(px: number, gridWidth: number, snap: boolean): number {
  const column = (gridWidth - 11 * homeGap) / 12;
  const cols = (px + homeGap) / (column + homeGap);
  return clamp(snap ? Math.round(cols) : hundredths(cols), minCols, maxCols);
}

export function heightForPointer(px: number, snap: boolean): number {
  return clamp(snap ? Math.round(px / 16) * 16 : Math.round(px), minHomeHeight, maxHomeHeight);
}

/** Drawn width in px of a card spanning `span` columns. */
export function spanWidth(span: number, gridWidth: number): number {
  return ((gridWidth - 11 * homeGap) * span) / 12 + (span - 1) * homeGap;
}

/** The width after one arrow-key or menu step from the span the card is drawn with. */
export function widthStep(drawnSpan: number, direction: 1 | -1, snap: boolean): number {
  const next = snap ? Math.round(drawnSpan) + direction : drawnSpan + direction * 0.25;
  return clamp(hundredths(next), minCols, maxCols);
}

export function heightStep(current: number, direction: 1 | -1, snap: boolean): number {
  return clamp(Math.round(current + direction * (snap ? 16 : 4)), minHomeHeight, maxHomeHeight);
}

/** The next text-size step up or down; a value between steps goes to the neighbouring step. */
export function nextTextScale(current: number | undefined, direction: 1 | -1): number {
  const value = current ?? 1;
  if (direction > 0) return TEXT_SCALE_STEPS.find((step) => step > value + 0.001) ?? TEXT_SCALE_STEPS.at(-1)!;
  return [...TEXT_SCALE_STEPS].reverse().find((step) => step < value - 0.001) ?? TEXT_SCALE_STEPS[0];
}

/** Columns in a readout: near-whole values drop the decimal so the slider reads cleanly. */
export function formatCols(cols: number): string {
  const whole = Math.round(cols);
  return Math.abs(cols - whole) <= 0.05 ? String(whole) : cols.toFixed(1);
}

export interface CardBox {
  id: string;
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where a drop at (x, y) goes among the cards other than the dragged one. A card counts as
 * "before" when the pointer sits high on it (upper fourth) or in its upper-left part short of the
 * lowest fourth, since that is where a user aims to push a card along; elsewhere the drop goes
 * after it. Off every card: 0 above the first, else the end. Over the ghost: no change (null).
 */
export function insertionIndex(x: number, y: number, cards: readonly CardBox[], ghost?: CardBox | null): number | null {
  const inside = (b: CardBox) => x >= b.left && x <= b.left + b.width && y >= b.top && y <= b.top + b.height;
  if (ghost && inside(ghost)) return null;
  const at = cards.findIndex(inside);
  if (at >= 0) {
    const b = cards[at];
    const rel = (y - b.top) / b.height;
    const before = rel < 0.25 || (rel < 0.75 && x < b.left + b.width / 2);
    return before ? at : at + 1;
  }
  if (cards.length === 0 || y < Math.min(...cards.map((c) => c.top))) return 0;
  return cards.length;
}

/** The index `moveSection` wants for an insertion point counted without the moved card. */
export function moveIndexFor(insertAt: number, currentIndex: number): number {
  return currentIndex >= 0 && insertAt >= currentIndex ? insertAt + 1 : insertAt;
}

export type RefusalKey = "home.view.needsNote" | "home.view.onlyFitsPanel";

/** Why a dragged section may not go on Home, or null when it may. */
export function homeRefusal(id: string): RefusalKey | null {
  const entry = registryEntry(id);
  if (!entry || entry.home) return null;
  return entry.scope === "note" ? "home.view.needsNote" : "home.view.onlyFitsPanel";
}

export interface AddableSection {
  id: string;
  title: string;
  icon: string;
  from: Placement;
}

/** Home-capable registry sections that are not on Home: hidden ones first, then the rest. */
export function addableSections(sections: readonly SectionRecord[]): AddableSection[] {
  const off = Object.keys(SECTION_REGISTRY)
    .filter((id) => placementAllowed(id, "home"))
    .map((id) => sections.find((s) => s.id === id))
    .filter((s): s is SectionRecord => s !== undefined && s.panel !== "home")
    .map((s) => ({ id: s.id, title: SECTION_REGISTRY[s.id].title, icon: SECTION_REGISTRY[s.id].icon, from: s.panel }));
  return [...off.filter((s) => s.from === "hidden"), ...off.filter((s) => s.from !== "hidden")];
}

export const homeSections = (sections: readonly SectionRecord[]) => inPlacement([...sections], "home");

/** Whether the right panel would show nothing while no note is open. */
export function rightPanelNeedsNote(sections: readonly SectionRecord[]): boolean {
  return inPlacement([...sections], "right").every((s) => registryEntry(s.id)?.scope === "note");
}

export interface FuzzyResult {
  matches: boolean;
  score: number;
}

/** Characters of the query in order; runs, word starts and an exact match score higher. */
export function fuzzyMatch(query: string, text: string): FuzzyResult {
  const q = query.toLowerCase();
  const t = text.toLowerCase();
  if (!q) return { matches: true, score: 0 };
  if (q === t) return { matches: true, score: 1000 };
  let qi = 0;
  let score = 0;
  let last = -2;
  for (let i = 0; i < t.length && qi < q.length; i++) {
    if (t[i] !== q[qi]) continue;
    score += 10;
    if (last === i - 1) score += 20;
    if (i === 0 || /[\s/_-]/.test(t[i - 1])) score += 30;
    last = i;
    qi++;
  }
  return qi === q.length ? { matches: true, score } : { matches: false, score: 0 };
}

export interface NoteCandidate {
  rel: string;
  title: string;
  folder: string;
  updatedMs: number | null;
  icon?: string | null;
}

const folderOf = (rel: string) => (rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");
const baseName = (rel: string) => rel.slice(rel.lastIndexOf("/") + 1).replace(/\.md$/i, "");

export function candidatesFrom(
  notes: readonly { rel: string; title: string; updatedMs: number; icon?: string | null }[],
  treeRels: readonly string[],
): NoteCandidate[] {
  if (notes.length > 0) {
    return notes.map((n) => ({ rel: n.rel, title: n.title || baseName(n.rel), folder: folderOf(n.rel), updatedMs: n.updatedMs, icon: n.icon }));
  }
  return treeRels.map((rel) => ({ rel, title: baseName(rel), folder: folderOf(rel), updatedMs: null }));
}

/** The add-note-card list: fuzzy matches by score then newest, or everything newest first. */
export function searchCandidates(candidates: readonly NoteCandidate[], query: string): NoteCandidate[] {
  const q = query.trim().toLowerCase();
  const newer = (a: NoteCandidate, b: NoteCandidate) => (b.updatedMs ?? 0) - (a.updatedMs ?? 0);
  if (!q) return [...candidates].sort(newer);
  const scored: { c: NoteCandidate; score: number }[] = [];
  for (const c of candidates) {
    const title = fuzzyMatch(q, c.title);
    const folder = fuzzyMatch(q, c.folder);
    if (!title.matches && !(folder.matches && c.folder)) continue;
    scored.push({ c, score: Math.max(title.matches ? title.score : 0, folder.matches && c.folder ? 0.8 * folder.score : 0) });
  }
  return scored.sort((a, b) => b.score - a.score || newer(a.c, b.c)).map((s) => s.c);
}

export const onHome = (sections: readonly SectionRecord[], id: string) => sections.some((s) => s.id === id && s.panel === "home");
export { isNoteCard };
