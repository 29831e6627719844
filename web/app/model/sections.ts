// The sections that fill the side panels, Home and floating windows: which exist, where each may
// go, and how big it is on Home.

export type Placement = "left" | "right" | "home" | "floating" | "hidden";
export type HomeSize = "S" | "M" | "L";
export type SectionScope = "vault" | "note";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface SectionRecord {
  id: string;
  title: string;
  icon: string;
  panel: Placement;
  order: number;
  collapsed: boolean;
  height?: number;
  homeSize?: HomeSize;
  homeCols?: number;
  homeHeight?: number;
  homeTextScale?: number;
  floatingPos?: Rect;
}

interface RegistryEntry {
  title: string;
  icon: string;
  scope: SectionScope;
  home: boolean;
  panel: boolean;
  homeSizes: HomeSize[];
}

export const SECTION_REGISTRY: Record<string, RegistryEntry> = {
  files: { title: "Files", icon: "FolderTree", scope: "vault", home: false, panel: true, homeSizes: [] },
  tags: { title: "Tags", icon: "Tag", scope: "vault", home: true, panel: true, homeSizes: ["S", "M"] },
  outline: { title: "Outline", icon: "ListTree", scope: "note", home: false, panel: true, homeSizes: [] },
  backlinks: { title: "Links", icon: "Link", scope: "note", home: false, panel: true, homeSizes: [] },
  graph: { title: "Local graph", icon: "Network", scope: "note", home: false, panel: true, homeSizes: [] },
  stats: { title: "Note details", icon: "Info", scope: "note", home: false, panel: true, homeSizes: [] },
  capture: { title: "Capture", icon: "Plus", scope: "vault", home: true, panel: true, homeSizes: ["L", "M"] },
  tasks: { title: "Tasks", icon: "CheckSquare", scope: "vault", home: true, panel: true, homeSizes: ["M", "S", "L"] },
  calendar: { title: "Calendar", icon: "Calendar", scope: "vault", home: true, panel: true, homeSizes: ["S", "M"] },
  notes: { title: "Notes", icon: "FileText", scope: "vault", home: true, panel: true, homeSizes: ["L", "M"] },
  resurface: { title: "Look back", icon: "History", scope: "vault", home: true, panel: true, homeSizes: ["L", "M"] },
  vaultGraph: { title: "Graph", icon: "Network", scope: "vault", home: true, panel: true, homeSizes: ["M", "L"] },
};

const noteCardEntry: RegistryEntry = {
  title: "Note",
  icon: "FileText",
  scope: "vault",
  home: true,
  panel: false,
  homeSizes: ["M", "S", "L"],
};

export const homeSizeCols: Record<HomeSize, number> = { S: 4, M: 6, L: 12 };

export const noteCardPrefix = "note:";
export const isNoteCard = (id: string) => id.startsWith(noteCardPrefix) && id.length > noteCardPrefix.length;
export const noteCardId = (path: string) => noteCardPrefix + path;
export const noteCardPath = (id: string) => id.slice(noteCardPrefix.length);

export function registryEntry(id: string): RegistryEntry | null {
  if (isNoteCard(id)) return noteCardEntry;
  return Object.hasOwn(SECTION_REGISTRY, id) ? SECTION_REGISTRY[id] : null;
}

export function placementAllowed(id: string, placement: Placement): boolean {
  const entry = registryEntry(id);
  if (!entry) return false;
  if (placement === "hidden") return true;
  if (placement === "home") return entry.home;
  return entry.panel;
}

export function homeSizeFor(id: string, size?: HomeSize): HomeSize {
  const sizes = registryEntry(id)?.homeSizes ?? [];
  if (size && sizes.includes(size)) return size;
  return sizes[0] ?? "M";
}

const defaults: [string, Placement, number, Partial<SectionRecord>?][] = [
  ["files", "left", 0],
  ["tags", "left", 1],
  ["outline", "right", 0],
  ["backlinks", "right", 1],
  ["graph", "right", 2, { height: 300 }],
  ["capture", "home", 0],
  ["notes", "home", 1],
  ["tasks", "home", 2],
  ["calendar", "home", 3],
  ["resurface", "home", 4],
  ["stats", "hidden", 0],
  ["vaultGraph", "hidden", 1],
];

export function defaultSections(): SectionRecord[] {
  return defaults.map(([id, panel, order, extra]) => ({
    id,
    title: SECTION_REGISTRY[id].title,
    icon: SECTION_REGISTRY[id].icon,
    panel,
    order,
    collapsed: false,
    ...(panel === "home" ? { homeSize: homeSizeFor(id) } : {}),
    ...extra,
  }));
}

export const DEFAULT_SECTIONS: readonly SectionRecord[] = defaultSections();
