import type { SearchHit } from "../../app/core/records";
import { dailyDateOf } from "../../app/model/dates";
import { escapeRegExp } from "../../app/model/literalPattern";

// The pure rules of the search results: which words to highlight, how a snippet reads, how hits
// group by note and what the summary counts.

export const kSearchLimit = 150;
// The pause in typing after which the core is asked: long enough that a word typed at a normal
// pace is one search, not one per key, on a vault where each search reads the whole index.
export const kSearchDebounceMs = 160;

/** The words of the search text worth highlighting: phrases and plain words, not filters or exclusions. */
export function highlightTerms(query: string): string[] {
  const terms: string[] = [];
  for (const match of query.matchAll(/"([^"]*)"|(\S+)/g)) {
    const quoted = match[1] !== undefined;
    const token = quoted ? match[1] : match[2];
    if (!quoted && token.startsWith("-")) continue;
    if (/^(tag|in):/i.test(token)) continue;
    if (token.trim() !== "") terms.push(token);
  }
  return terms;
}

export interface TextPiece {
  text: string;
  mark: boolean;
}

/** Splits a text into plain and highlighted pieces; the terms match literally, ignoring case. */
export function splitHighlight(text: string, terms: readonly string[]): TextPiece[] {
  if (terms.length === 0 || text === "") return text === "" ? [] : [{ text, mark: false }];
  const pattern = new RegExp(`(${terms.map(escapeRegExp).join("|")})`, "giu");
  const lowered = new Set(terms.map((term) => term.toLowerCase()));
  return text
    .split(pattern)
    .filter((piece) => piece !== "")
    .map((piece) => ({ text: piece, mark: lowered.has(piece.toLowerCase()) }));
}

/** A snippet as it reads: links as their text, formatting marks and line markers gone. */
export function cleanSnippet(snippet: string): string {
  return snippet
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[\[([^\]|#]*)(?:#[^\]|]*)?(?:\|([^\]]*))?\]\]/g, (_all, target: string, alias?: string) => alias ?? target)
    .replace(/[*_~`=]+/g, "")
    .replace(/^\s*(?:[-+*]|\d+[.)])\s+(?:\[[ xX]\]\s*)?/, "")
    .replace(/^\s*(?:>\s*)+/, "")
    .replace(/^\s*#{1,6}\s/, "")
    .replace(/\s+/g, " ")
    .trim();
}

export interface NoteGroup {
  rel: string;
  name: string;
  folder: string;
  hits: SearchHit[];
}

/** The hits by note, in the order of each note's first hit. */
export function groupHits(hits: readonly SearchHit[]): NoteGroup[] {
  const groups = new Map<string, NoteGroup>();
  for (const hit of hits) {
    let group = groups.get(hit.rel);
    if (!group) {
      // A daily note filed by year and month goes by its date, as its tab and card do.
      const name = dailyDateOf(hit.rel) ?? hit.name.replace(/\.md$/i, "");
      group = { rel: hit.rel, name, folder: hit.folderRel, hits: [] };
      groups.set(hit.rel, group);
    }
    group.hits.push(hit);
  }
  return [...groups.values()];
}

/** Matches shown: every hit below a title, and a note matched only by its title as one. */
export function matchCount(groups: readonly NoteGroup[]): number {
  let count = 0;
  for (const group of groups) {
    const below = group.hits.filter((hit) => hit.kind !== "title").length;
    count += below === 0 ? 1 : below;
  }
  return count;
}

export interface Summary {
  key: "search.summaryOne" | "search.summaryMany";
  notes: number;
  matches: number;
  capped: boolean;
}

export function summarise(hits: readonly SearchHit[], groups: readonly NoteGroup[]): Summary {
  const matches = matchCount(groups);
  return {
    key: groups.length === 1 && matches === 1 ? "search.summaryOne" : "search.summaryMany",
    notes: groups.length,
    matches,
    capped: hits.length >= kSearchLimit,
  };
}

/** The jump a hit row asks of the editor, or none for a title hit. */
export function jumpFor(hit: SearchHit): { rel: string; line: number; needle: string; snippet: string } | null {
  if (hit.kind === "title") return null;
  return { rel: hit.rel, line: hit.line, needle: hit.snippet.slice(hit.start, hit.end), snippet: hit.snippet };
}
