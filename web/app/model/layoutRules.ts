import {
  DEFAULT_SECTIONS,
  defaultSections,
  homeSizeFor,
  isNoteCard,
  noteCardId,
  placementAllowed,
  registryEntry,
  type Placement,
  type Rect,
  type SectionRecord,
} from "./sections";

// Pure rules of the layout: reading a stored record (with the version 1 migration), moving
// sections between placements, and the size limits. The store wraps them and writes the result.

export type PrefsPlacement = "tab" | "split" | "floating";

export interface Layout {
  leftPanelOpen: boolean;
  leftPanelMinimized: boolean;
  leftPanelWidth: number;
  rightPanelOpen: boolean;
  rightPanelMinimized: boolean;
  rightPanelWidth: number;
  sections: SectionRecord[];
  preferencesPlacement: PrefsPlacement;
  preferencesPos: Rect;
  homeSnap: boolean;
}

export interface Viewport {
  width: number;
  height: number;
}

export const defaultPrefsPos: Rect = { x: 320, y: 90, width: 840, height: 620 };
export const assumedViewport: Viewport = { width: 1280, height: 800 };

export const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const hundredths = (value: number) => Math.round(value * 100) / 100;
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export const clampLeftWidth = (px: number) => clamp(px, 200, 480);
export const clampRightWidth = (px: number) => clamp(px, 220, 500);
export const clampHomeCols = (cols: number) => hundredths(clamp(cols, 2, 12));
export const clampHomeHeight = (px: number) => Math.round(clamp(px, 72, 1600));
export const clampTextScale = (scale: number) => hundredths(clamp(scale, 0.85, 2));
export const clampSectionHeight = (px: number) => Math.round(clamp(px, 70, 850));

/** The limits of a floating window's rectangle when it is placed or loaded. */
export function clampFloatingRect(rect: Rect, view: Viewport): Rect {
  return {
    x: clamp(rect.x, 10, view.width - 120),
    y: clamp(rect.y, 34, view.height - 120),
    width: clamp(rect.width, 200, view.width - 20),
    height: clamp(rect.height, 100, view.height - 20),
  };
}

/** The looser limits applied while a floating window is on screen and the window resizes. */
export function reclampFloatingRect(rect: Rect, view: Viewport): Rect {
  return {
    x: clamp(rect.x, 10, Math.max(10, view.width - 80)),
    y: clamp(rect.y, 34, Math.max(34, view.height - 60)),
    width: clamp(rect.width, 200, view.width - 20),
    height: clamp(rect.height, 100, view.height - 20),
  };
}

/** Keeps at least 140 px of the settings window reachable. */
export function clampPrefsRect(rect: Rect, view: Viewport): Rect {
  const width = clamp(rect.width, 420, Math.max(420, view.width - 40));
  const height = clamp(rect.height, 320, Math.max(320, view.height - 40));
  return {
    width,
    height,
    x: clamp(rect.x, 0, Math.max(0, view.width - width)),
    y: clamp(rect.y, 0, Math.max(0, view.height - Math.min(height, 140))),
  };
}

export function defaultLayout(view: Viewport): Layout {
  return {
    leftPanelOpen: true,
    leftPanelMinimized: view.width < 1200,
    leftPanelWidth: 260,
    rightPanelOpen: false,
    rightPanelMinimized: false,
    rightPanelWidth: 280,
    sections: defaultSections(),
    preferencesPlacement: "tab",
    preferencesPos: clampPrefsRect(defaultPrefsPos, view),
    homeSnap: true,
  };
}

export function inPlacement(sections: SectionRecord[], placement: Placement): SectionRecord[] {
  return sections.filter((s) => s.panel === placement).sort((a, b) => a.order - b.order);
}

export function renumber(sections: SectionRecord[], placement: Placement): SectionRecord[] {
  const order = new Map(inPlacement(sections, placement).map((s, i) => [s.id, i]));
  return sections.map((s) => (order.has(s.id) ? { ...s, order: order.get(s.id) as number } : s));
}

function normaliseSection(raw: unknown, view: Viewport): SectionRecord | null {
  if (typeof raw !== "object" || raw === null) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== "string") return null;
  const entry = registryEntry(r.id);
  if (!entry) return null;
  const placements: Placement[] = ["left", "right", "home", "floating", "hidden"];
  let panel = placements.includes(r.panel as Placement) ? (r.panel as Placement) : "hidden";
  if (!placementAllowed(r.id, panel)) panel = "hidden";
  const section: SectionRecord = {
    id: r.id,
    title: entry.title,
    icon: entry.icon,
    panel,
    order: finite(r.order) ? r.order : 0,
    collapsed: r.collapsed === true,
  };
  if (finite(r.height)) section.height = clampSectionHeight(r.height);
  if (panel === "home") section.homeSize = homeSizeFor(r.id, r.homeSize as SectionRecord["homeSize"]);
  if (finite(r.homeCols)) section.homeCols = clampHomeCols(r.homeCols);
  if (finite(r.homeHeight)) section.homeHeight = clampHomeHeight(r.homeHeight);
  if (finite(r.homeTextScale)) section.homeTextScale = clampTextScale(r.homeTextScale);
  const pos = r.floatingPos as Partial<Rect> | undefined;
  if (pos && finite(pos.x) && finite(pos.y) && finite(pos.width) && finite(pos.height)) {
    section.floatingPos = clampFloatingRect(pos as Rect, view);
  }
  return section;
}

function normaliseSections(raw: unknown, fromV1: boolean, view: Viewport): SectionRecord[] {
  if (!Array.isArray(raw) || raw.length === 0) return defaultSections();
  const seen = new Set<string>();
  let sections: SectionRecord[] = [];
  for (const item of raw) {
    const section = normaliseSection(item, view);
    if (!section || seen.has(section.id)) continue;
    seen.add(section.id);
    sections.push(section);
  }
  const defaultsById = new Map(DEFAULT_SECTIONS.map((d) => [d.id, d]));
  if (fromV1) {
    sections = sections.map((s) => {
      const d = defaultsById.get(s.id);
      if ((s.id !== "tasks" && s.id !== "calendar") || s.panel !== "right" || !d) return s;
      return { ...s, panel: "home", order: d.order - 0.5, homeSize: homeSizeFor(s.id) };
    });
    sections = renumber(sections, "right");
  }
  for (const [i, d] of DEFAULT_SECTIONS.entries()) {
    if (sections.some((s) => s.id === d.id)) continue;
    const before = DEFAULT_SECTIONS.slice(0, i)
      .reverse()
      .find((p) => p.panel === d.panel);
    const anchor = before && sections.find((s) => s.id === before.id);
    if (anchor && (anchor.panel === "left" || anchor.panel === "right") && d.panel !== "hidden" && d.panel !== "home") {
      const panel = anchor.panel;
      sections = sections.map((s) => (s.panel === panel && s.order > anchor.order ? { ...s, order: s.order + 1 } : s));
      sections.push({ ...d, panel, order: anchor.order + 1 });
      sections = renumber(sections, panel);
    } else if (d.panel === "home") {
      sections.push({ ...d, order: d.order - 0.25 });
    } else {
      const last = inPlacement(sections, d.panel).at(-1);
      sections.push({ ...d, order: last ? last.order + 1 : 0 });
    }
  }
  return renumber(sections, "home");
}

/** The layout from what local storage held: the version 2 record, else the version 1 record. */
export function layoutFromStored(v2: unknown, v1: unknown, view: Viewport): Layout {
  const fromV1 = v2 == null && v1 != null;
  const record = (fromV1 ? v1 : v2) as Record<string, unknown> | null | undefined;
  const base = defaultLayout(view);
  if (typeof record !== "object" || record === null) return base;
  const bool = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);
  const prefsPos = record.prefsPos as Partial<Rect> | undefined;
  return {
    leftPanelOpen: bool(record.leftOpen, base.leftPanelOpen),
    leftPanelMinimized: bool(record.leftMin, base.leftPanelMinimized),
    leftPanelWidth: finite(record.leftW) ? record.leftW : base.leftPanelWidth,
    rightPanelOpen: bool(record.rightOpen, base.rightPanelOpen),
    rightPanelMinimized: bool(record.rightMin, base.rightPanelMinimized),
    rightPanelWidth: finite(record.rightW) ? record.rightW : base.rightPanelWidth,
    sections: normaliseSections(record.sections, fromV1, view),
    preferencesPlacement: ["tab", "split", "floating"].includes(record.prefsPlacement as string)
      ? (record.prefsPlacement as PrefsPlacement)
      : "tab",
    preferencesPos:
      prefsPos && finite(prefsPos.x)
        ? clampPrefsRect({ ...defaultPrefsPos, ...prefsPos } as Rect, view)
        : clampPrefsRect(defaultPrefsPos, view),
    homeSnap: record.homeSnap !== false,
  };
}

export function layoutToStored(layout: Layout): Record<string, unknown> {
  return {
    leftOpen: layout.leftPanelOpen,
    leftMin: layout.leftPanelMinimized,
    leftW: layout.leftPanelWidth,
    rightOpen: layout.rightPanelOpen,
    rightMin: layout.rightPanelMinimized,
    rightW: layout.rightPanelWidth,
    sections: layout.sections,
    prefsPlacement: layout.preferencesPlacement,
    prefsPos: layout.preferencesPos,
    homeSnap: layout.homeSnap,
  };
}

export function removeSection(sections: SectionRecord[], id: string): SectionRecord[] {
  if (isNoteCard(id)) return renumber(sections.filter((s) => s.id !== id), "home");
  return moveSection(sections, id, "hidden");
}

export function floatSection(sections: SectionRecord[], id: string, view: Viewport, rect?: Partial<Rect>): SectionRecord[] {
  const i = sections.findIndex((s) => s.id === id);
  if (i < 0 || !placementAllowed(id, "floating")) return sections;
  const current = sections[i];
  const cascade: Rect = {
    x: Math.max(60, Math.min(view.width - 380, 260 + 35 * i)),
    y: Math.max(60, Math.min(view.height - 460, 90 + 30 * i)),
    width: 340,
    height: 440,
  };
  const pos = clampFloatingRect({ ...cascade, ...current.floatingPos, ...rect }, view);
  const next = sections.map((s) => (s.id === id ? { ...s, panel: "floating" as Placement, collapsed: false, floatingPos: pos } : s));
  return current.panel === "floating" ? next : renumber(renumber(next, current.panel), "floating");
}

export function moveSection(
  sections: SectionRecord[],
  id: string,
  placement: Placement,
  index?: number,
  view: Viewport = assumedViewport,
): SectionRecord[] {
  const current = sections.find((s) => s.id === id);
  if (!current) return sections;
  if (isNoteCard(id) && placement === "hidden") return removeSection(sections, id);
  if (!placementAllowed(id, placement)) return sections;
  if (placement === "floating") return floatSection(sections, id, view);
  const target = inPlacement(sections, placement);
  const without = target.filter((s) => s.id !== id);
  let at = index ?? without.length;
  const was = target.findIndex((s) => s.id === id);
  if (was >= 0 && was < at) at -= 1;
  at = clamp(at, 0, without.length);
  const moved: SectionRecord = {
    ...current,
    panel: placement,
    ...(placement === "home" ? { homeSize: homeSizeFor(id, current.homeSize) } : {}),
  };
  without.splice(at, 0, moved);
  const order = new Map(without.map((s, i) => [s.id, i]));
  let next = sections.map((s) => (s.id === id ? { ...moved, order: order.get(id) as number } : order.has(s.id) ? { ...s, order: order.get(s.id) as number } : s));
  if (current.panel !== placement) next = renumber(next, current.panel);
  return next;
}

export function setSectionVisibility(
  sections: SectionRecord[],
  id: string,
  visible: boolean,
  side: Placement = "left",
): SectionRecord[] {
  const current = sections.find((s) => s.id === id);
  if (!current) return sections;
  let placement: Placement = !visible ? "hidden" : current.panel === "hidden" ? side : current.panel;
  if (!placementAllowed(id, placement)) placement = placementAllowed(id, "home") ? "home" : "hidden";
  return placement === current.panel ? sections : moveSection(sections, id, placement);
}

export function pinNoteToHome(sections: SectionRecord[], path: string, index?: number): SectionRecord[] {
  const id = noteCardId(path);
  let next = sections;
  if (!next.some((s) => s.id === id)) {
    const last = inPlacement(next, "home").at(-1);
    next = [...next, { id, title: "Note", icon: "FileText", panel: "home", order: last ? last.order + 1 : 0, collapsed: false, homeSize: "M" }];
  }
  return index === undefined ? next : moveSection(next, id, "home", index);
}

export function renameNoteCards(sections: SectionRecord[], from: string, to: string): SectionRecord[] {
  let next = sections;
  for (const card of sections.filter((s) => isNoteCard(s.id))) {
    const path = card.id.slice(5);
    if (path !== from && !path.startsWith(`${from}/`)) continue;
    const id = noteCardId(to + path.slice(from.length));
    next = next.some((s) => s.id === id)
      ? next.filter((s) => s.id !== card.id)
      : next.map((s) => (s.id === card.id ? { ...s, id } : s));
  }
  return renumber(next, "home");
}

export function resetHome(sections: SectionRecord[]): SectionRecord[] {
  const defaultsById = new Map(DEFAULT_SECTIONS.map((d) => [d.id, d]));
  let next = sections
    .filter((s) => !isNoteCard(s.id))
    .map((s) => {
      const d = defaultsById.get(s.id);
      if (d?.panel === "home") {
        const { homeCols: _c, homeHeight: _h, ...rest } = s;
        return { ...rest, panel: "home" as Placement, order: d.order, homeSize: homeSizeFor(s.id) };
      }
      return s.panel === "home" ? { ...s, panel: "hidden" as Placement, order: 99 } : s;
    });
  for (const placement of ["home", "hidden", "left", "right"] as Placement[]) next = renumber(next, placement);
  return next;
}
