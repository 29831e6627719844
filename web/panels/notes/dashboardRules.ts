// The notes dashboard's rules, apart from React: the category list, filtering, sorting, grouping,
// collapsing, and the category names that renaming, duplicating and reordering produce.

export const UNCATEGORIZED = "__uncategorized__";
export const ALL_GROUP = "__all__";

export interface DashNote {
  rel: string;
  title: string;
  category?: string | null;
  tags: readonly string[];
  headerImage?: string | null;
  words: number;
  updatedMs: number;
}

export type SortBy = "updated" | "created" | "title" | "words";
export type SortOrder = "asc" | "desc";

const categoryOf = (note: Pick<DashNote, "category">) => (note.category ?? "").trim();

/** Stored order first (trimmed, blanks and repeats skipped), then categories found on notes, then the uncategorized key. */
export function categoryList(stored: readonly string[], notes: readonly Pick<DashNote, "category">[]): string[] {
  const list: string[] = [];
  const add = (name: string) => name !== "" && !list.includes(name) && list.push(name);
  stored.forEach((name) => add(name.trim()));
  notes.forEach((note) => add(categoryOf(note)));
  return [...list, UNCATEGORIZED];
}

export const namedCategories = (list: readonly string[]) => list.filter((key) => key !== UNCATEGORIZED);

export function categoryCounts(notes: readonly Pick<DashNote, "category">[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const note of notes) {
    const key = categoryOf(note) || UNCATEGORIZED;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

export interface Filter {
  text: string;
  category: string | null;
  coversOnly: boolean;
}

export const isFiltered = (f: Filter) => f.text.trim() !== "" || f.category !== null || f.coversOnly;

export function filterNotes<T extends DashNote>(notes: readonly T[], f: Filter, hasCover: (note: T) => boolean = (n) => Boolean(n.headerImage)): T[] {
  const text = f.text.trim().toLowerCase();
  const tagText = text.startsWith("#") ? text.slice(1) : text;
  return notes.filter((note) => {
    if (text !== "") {
      const hit =
        note.title.toLowerCase().includes(text) ||
        note.rel.toLowerCase().includes(text) ||
        categoryOf(note).toLowerCase().includes(text) ||
        note.tags.some((tag) => tag.toLowerCase().includes(tagText));
      if (!hit) return false;
    }
    if (f.category !== null && (categoryOf(note) || UNCATEGORIZED) !== f.category) return false;
    return !f.coversOnly || hasCover(note);
  });
}

const collator = new Intl.Collator();

/** A stable sort, so equal notes keep the index's order; "created" sorts as "updated". */
export function sortNotes<T extends DashNote>(notes: readonly T[], by: SortBy, order: SortOrder): T[] {
  const compare =
    by === "title"
      ? (a: T, b: T) => collator.compare(a.title, b.title)
      : by === "words"
        ? (a: T, b: T) => a.words - b.words
        : (a: T, b: T) => a.updatedMs - b.updatedMs;
  const sign = order === "desc" ? -1 : 1;
  return [...notes].sort((a, b) => sign * compare(a, b));
}

export interface Group<T> {
  key: string;
  /** null for the single ungrouped block. */
  name: string | null;
  notes: T[];
}

export function groupNotes<T extends DashNote>(
  sorted: readonly T[],
  list: readonly string[],
  options: { selected: string | null; groupBy: "category" | "none"; filtered: boolean },
): Group<T>[] {
  if (options.selected !== null || options.groupBy === "none" || namedCategories(list).length === 0) {
    return [{ key: ALL_GROUP, name: null, notes: [...sorted] }];
  }
  const groups = new Map<string, T[]>(list.map((key) => [key, []]));
  for (const note of sorted) groups.get(categoryOf(note) || UNCATEGORIZED)?.push(note);
  return list
    .map((key) => ({ key, name: key === UNCATEGORIZED ? "Uncategorized" : key, notes: groups.get(key) ?? [] }))
    .filter((group) => !options.filtered || group.notes.length > 0);
}

export const isGrouped = (groups: readonly Group<unknown>[]) => groups.length > 1 || (groups.length === 1 && groups[0].key !== ALL_GROUP);

export function isCollapsed(
  key: string,
  index: number,
  s: { collapsed: readonly string[]; roomy: boolean; groupCount: number; expandedByHand: ReadonlySet<string> },
): boolean {
  if (s.collapsed.includes(key)) return true;
  return s.roomy && s.groupCount > 3 && index > 0 && !s.expandedByHand.has(key);
}

/** The collapsed list and the hand-expanded set after toggling one group. */
export function toggleCollapsed(key: string, wasCollapsed: boolean, collapsed: readonly string[], expandedByHand: ReadonlySet<string>) {
  const hand = new Set(expandedByHand);
  if (wasCollapsed) {
    hand.add(key);
    return { collapsed: collapsed.filter((k) => k !== key), expandedByHand: hand };
  }
  hand.delete(key);
  return { collapsed: collapsed.includes(key) ? [...collapsed] : [...collapsed, key], expandedByHand: hand };
}

/** "{name} copy", then "{name} copy 2", "{name} copy 3"… until the name is free. */
export function duplicateName(name: string, existing: readonly string[]): string {
  let candidate = `${name} copy`;
  for (let n = 2; existing.includes(candidate); n++) candidate = `${name} copy ${n}`;
  return candidate;
}

export function swapCategory(named: readonly string[], name: string, direction: -1 | 1): string[] | null {
  const at = named.indexOf(name);
  const to = at + direction;
  if (at < 0 || to < 0 || to >= named.length) return null;
  const next = [...named];
  [next[at], next[to]] = [next[to], next[at]];
  return next;
}

/** The order after dropping `dragged` before or after `target`; unchanged for unnamed ones. */
export function reorderCategory(named: readonly string[], dragged: string, target: string, position: "before" | "after"): string[] {
  if (!named.includes(dragged) || !named.includes(target) || dragged === target) return [...named];
  const rest = named.filter((n) => n !== dragged);
  const at = rest.indexOf(target) + (position === "after" ? 1 : 0);
  return [...rest.slice(0, at), dragged, ...rest.slice(at)];
}

export type SortChoice = "updated-desc" | "updated-asc" | "title-asc" | "title-desc" | "words-desc" | "words-asc";

export const sortChoice = (by: SortBy, order: SortOrder): SortChoice => `${by === "created" ? "updated" : by}-${order}` as SortChoice;

export function sortFromChoice(choice: SortChoice): { by: SortBy; order: SortOrder } {
  const [by, order] = choice.split("-") as [SortBy, SortOrder];
  return { by, order };
}

/** How many tiles the first group shows before "Show all" in the roomy, unfiltered widget. */
export const firstLookLimit = (layout: "cards" | "list" | "gallery", columns: number | null) => (layout === "list" ? 6 : (columns ?? 3) * 2);
