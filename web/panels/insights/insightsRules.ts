import type { IndexEntry } from "../../app/core/records";
import { addDays, dailyNoteCandidates, keyToDate, localDateKey, wordSeries } from "../../app/model/dates";
import { localeCompare, type LinkResolver } from "../../app/model/resolver";
import type { TagCount } from "../../app/stores/indexStore";

// The figures of the insights dialog: the vault's summary from the index and its link graph, the
// year-long heat map, and the word counts of recent days.

export type InsightEntry = Pick<IndexEntry, "rel" | "title" | "links" | "words" | "tasksDone" | "tasksTotal" | "updatedMs">;

export interface GraphNode {
  id: string;
  title: string;
  words: number;
  degree: number;
}

/** The link graph of the notes: unresolved targets and links of a note to itself are left out. */
export function linkGraph(entries: readonly InsightEntry[], resolver: LinkResolver): { nodes: GraphNode[]; edges: number } {
  const neighbours = new Map<string, Set<string>>(entries.map((e) => [e.rel, new Set<string>()]));
  const pairs = new Set<string>();
  for (const entry of entries) {
    for (const link of entry.links ?? []) {
      const target = resolver.resolve(link.target, entry.rel, link.kind);
      if (!target || target === entry.rel || !neighbours.has(target)) continue;
      neighbours.get(entry.rel)!.add(target);
      neighbours.get(target)!.add(entry.rel);
      pairs.add(entry.rel < target ? `${entry.rel}\u0000${target}` : `${target}\u0000${entry.rel}`);
    }
  }
  const nodes = entries.map((e) => ({ id: e.rel, title: e.title, words: e.words ?? 0, degree: neighbours.get(e.rel)!.size }));
  return { nodes, edges: pairs.size };
}

export interface VaultSummary {
  notes: number;
  words: number;
  links: number;
  tags: number;
  tasksOpen: number;
  tasksDone: number;
  orphans: number;
  hubs: { rel: string; title: string; degree: number }[];
  longest: { rel: string; title: string; words: number }[];
  topTags: TagCount[];
  editedByDay: Record<string, number>;
}

export function summarise(entries: readonly InsightEntry[], resolver: LinkResolver, tags: readonly TagCount[]): VaultSummary {
  const graph = linkGraph(entries, resolver);
  const editedByDay: Record<string, number> = {};
  let words = 0;
  let tasksOpen = 0;
  let tasksDone = 0;
  for (const entry of entries) {
    words += entry.words ?? 0;
    tasksOpen += Math.max(0, (entry.tasksTotal ?? 0) - (entry.tasksDone ?? 0));
    tasksDone += entry.tasksDone ?? 0;
    if ((entry.updatedMs ?? 0) > 0) {
      const day = localDateKey(new Date(entry.updatedMs));
      editedByDay[day] = (editedByDay[day] ?? 0) + 1;
    }
  }
  return {
    notes: entries.length,
    words,
    links: graph.edges,
    tags: tags.length,
    tasksOpen,
    tasksDone,
    orphans: graph.nodes.filter((n) => n.degree === 0).length,
    hubs: graph.nodes
      .filter((n) => n.degree > 0)
      .sort((a, b) => b.degree - a.degree || localeCompare(a.title, b.title))
      .slice(0, 6)
      .map((n) => ({ rel: n.id, title: n.title, degree: n.degree })),
    longest: entries
      .filter((e) => (e.words ?? 0) > 0)
      .map((e) => ({ rel: e.rel, title: e.title, words: e.words }))
      .sort((a, b) => b.words - a.words || localeCompare(a.title, b.title))
      .slice(0, 6),
    topTags: [...tags].sort((a, b) => b.count - a.count || localeCompare(a.tag, b.tag)).slice(0, 8),
    editedByDay,
  };
}

export interface HeatCell {
  date: string;
  count: number;
  level: number;
  today: boolean;
}

export interface HeatColumn {
  /** Null for a date after today. */
  cells: (HeatCell | null)[];
  month: string | null;
}

const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** Monday 0 to Sunday 6. */
export const weekdayIndex = (key: string) => (keyToDate(key).getDay() + 6) % 7;

export function heatLevel(count: number, max: number): number {
  if (count <= 0 || max <= 0) return 0;
  return Math.min(4, Math.max(1, Math.ceil((4 * count) / max)));
}

/** 52 weeks of counts, Monday first, ending with the week of today. */
export function heatMap(counts: Record<string, number>, today: string): { columns: HeatColumn[]; max: number; total: number } {
  const lastMonday = addDays(today, -weekdayIndex(today));
  const firstMonday = addDays(lastMonday, -51 * 7);
  const raw: (string | null)[][] = [];
  let max = 0;
  let total = 0;
  for (let week = 0; week < 52; week++) {
    const monday = addDays(firstMonday, week * 7);
    const dates = Array.from({ length: 7 }, (_, day) => addDays(monday, day)).map((date) => (date > today ? null : date));
    for (const date of dates) {
      if (!date) continue;
      const count = counts[date] ?? 0;
      max = Math.max(max, count);
      total += count;
    }
    raw.push(dates);
  }
  const columns = raw.map((dates, week) => {
    const first = dates.find((date) => date !== null && date.endsWith("-01"));
    let month: string | null = null;
    if (first) month = months[Number(first.slice(5, 7)) - 1];
    else if (week === 0) month = months[Number(dates[0]!.slice(5, 7)) - 1];
    return {
      month,
      cells: dates.map((date) =>
        date === null ? null : { date, count: counts[date] ?? 0, level: heatLevel(counts[date] ?? 0, max), today: date === today },
      ),
    };
  });
  return { columns, max, total };
}

/** The daily note of a date, nested form first; null when neither exists. */
export function dailyNoteOf(date: string, folder: string, exists: (rel: string) => boolean): string | null {
  return dailyNoteCandidates(date, folder).find(exists) ?? null;
}

/** The 14 days ending today with each bar's height in per cent of the scale. */
export function recentBars(days: Record<string, number>, today: string, goal: number): { date: string; words: number; height: number }[] {
  const series = wordSeries(days, today, 14);
  const scale = Math.max(1, ...series.map((d) => d.words), goal);
  return series.map((d) => ({ ...d, height: Math.max(d.words > 0 ? 6 : 2, (d.words / scale) * 100) }));
}

/** Words from this week's Monday to today. */
export function weekWords(days: Record<string, number>, today: string): number {
  let sum = 0;
  for (let date = addDays(today, -weekdayIndex(today)); date <= today; date = addDays(date, 1)) sum += days[date] ?? 0;
  return sum;
}
