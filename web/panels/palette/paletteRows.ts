import type { TagCount } from "../../app/stores/indexStore";
import type { Command } from "./commands";
import { fuzzyMatch } from "./fuzzy";

// The palette's rows for what the user typed: recent notes and the first commands when nothing is
// typed; otherwise commands, notes and tags that match, and a full-text search of the words.

export type PaletteSection = "recent" | "commands" | "notes" | "tags" | "search";

export type PaletteAction =
  | { kind: "command"; command: Command }
  | { kind: "note"; rel: string }
  | { kind: "tag"; tag: string }
  | { kind: "search"; query: string };

export interface PaletteRow {
  id: string;
  section: PaletteSection;
  label: string;
  /** Muted text after the label: a note's folder, a tag's note count. */
  detail?: string;
  count?: number;
  shortcut?: string;
  score: number;
  action: PaletteAction;
}

export interface PaletteNote {
  rel: string;
  title: string;
  words: number;
}

export interface PaletteSources {
  commands: readonly Command[];
  /** The label the palette shows for a command, in the interface language. */
  shownLabel: (command: Command) => string;
  notes: readonly PaletteNote[];
  tags: readonly TagCount[];
  recentNotes: readonly string[];
  activeRel: string | null;
}

const recentLimit = 5;
const firstCommands = 8;

export const fileStem = (rel: string) => {
  const name = rel.slice(rel.lastIndexOf("/") + 1);
  return name.toLowerCase().endsWith(".md") ? name.slice(0, -3) : name;
};

const folderOf = (rel: string) => (rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");

/** Sorts by score, highest first; `Array.prototype.sort` is stable, so ties keep their order. */
const byScore = <T extends { score: number }>(list: T[]) => list.sort((a, b) => b.score - a.score);

function commandRow(command: Command, shownLabel: string, score: number): PaletteRow {
  return {
    id: `cmd:${command.id}`,
    section: "commands",
    label: shownLabel,
    ...(command.shortcut ? { shortcut: command.shortcut } : {}),
    score,
    action: { kind: "command", command },
  };
}

function commandRows(query: string, src: PaletteSources, limit: number): PaletteRow[] {
  const scored = src.commands.flatMap((command) => {
    const shown = src.shownLabel(command);
    const text = [shown, command.label, ...command.keywords].join(" ");
    const m = fuzzyMatch(query, text);
    return m.matches ? [{ command, shown, score: m.score }] : [];
  });
  return byScore(scored)
    .slice(0, limit)
    .map(({ command, shown, score }) => commandRow(command, shown, score));
}

function tagRows(query: string, tags: readonly TagCount[], limit: number): PaletteRow[] {
  const scored = tags.flatMap((t) => {
    const m = fuzzyMatch(query, t.tag);
    return m.matches ? [{ ...t, score: m.score }] : [];
  });
  scored.sort((a, b) => b.score - a.score || b.count - a.count);
  return scored.slice(0, limit).map((t) => ({
    id: `tag:${t.tag}`,
    section: "tags",
    label: `#${t.tag}`,
    count: t.count,
    score: t.score - 5,
    action: { kind: "tag", tag: t.tag },
  }));
}

function noteRows(query: string, notes: readonly PaletteNote[]): PaletteRow[] {
  const scored = notes.flatMap((n) => {
    const m = fuzzyMatch(query, `${fileStem(n.rel)} ${n.title} ${n.rel}`);
    return m.matches ? [{ rel: n.rel, score: m.score }] : [];
  });
  scored.sort((a, b) => b.score - a.score || a.rel.length - b.rel.length);
  return scored.slice(0, 8).map(({ rel, score }) => ({
    id: `note:${rel}`,
    section: "notes",
    label: fileStem(rel),
    detail: folderOf(rel),
    score,
    action: { kind: "note", rel },
  }));
}

function emptyRows(src: PaletteSources): PaletteRow[] {
  const byRel = new Map(src.notes.map((n) => [n.rel, n]));
  const recent = src.recentNotes
    .filter((rel) => byRel.has(rel) && rel !== src.activeRel)
    .slice(0, recentLimit)
    .map(
      (rel, i): PaletteRow => ({
        id: `note:${rel}`,
        section: "recent",
        label: byRel.get(rel)!.title,
        score: 1000 - i,
        action: { kind: "note", rel },
      }),
    );
  const commands = src.commands.slice(0, firstCommands).map((c, i) => commandRow(c, src.shownLabel(c), 500 - i));
  return [...recent, ...commands];
}

export function buildPaletteRows(input: string, src: PaletteSources): PaletteRow[] {
  const trimmed = input.trim();
  const mode = trimmed.startsWith(">") ? "commands" : trimmed.startsWith("#") ? "tags" : "all";
  const query = mode === "all" ? trimmed : trimmed.slice(1).trimStart();

  if (mode === "commands") return commandRows(query, src, 12);
  if (mode === "tags") return tagRows(query, src.tags, 12);
  if (trimmed === "") return emptyRows(src);

  const groups = [commandRows(query, src, 6), noteRows(query, src.notes), tagRows(query, src.tags, 3)].filter((g) => g.length > 0);
  const ordered = groups
    .map((rows, order) => ({ rows, score: rows[0].score, order }))
    .sort((a, b) => b.score - a.score || a.order - b.order)
    .flatMap((g) => g.rows);
  if (query.length >= 2) {
    ordered.push({ id: "search", section: "search", label: query, detail: "", score: -1000, action: { kind: "search", query } });
  }
  return ordered;
}

/** A random note to rediscover: never the open one, never an empty one. */
export function pickRandomNote(notes: readonly PaletteNote[], activeRel: string | null, random: () => number = Math.random): string | null {
  const pool = notes.filter((n) => n.rel !== activeRel && n.words !== 0);
  if (pool.length === 0) return null;
  return pool[Math.min(Math.floor(random() * pool.length), pool.length - 1)].rel;
}
