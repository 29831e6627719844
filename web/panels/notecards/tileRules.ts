import type { IndexEntry } from "../../app/core/records";

// What the tiles show about a note, apart from React.

export const folderOf = (rel: string) => (rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");
export const fileTitle = (rel: string) => rel.slice(rel.lastIndexOf("/") + 1).replace(/\.md$/i, "");
export const noteTitle = (note: Pick<IndexEntry, "rel" | "title">) => note.title || fileTitle(note.rel);

/** The first tags as "#tag" and how many more there are. */
export function tagSummary(tags: readonly string[], shown: number): { tags: string[]; more: number } {
  return { tags: tags.slice(0, shown).map((tag) => `#${tag}`), more: Math.max(0, tags.length - shown) };
}

/** The cover picture's position: centred across, at the stored height (50 % when none). */
export const coverPosition = (coverY: number | null | undefined) => `center ${coverY ?? 50}%`;
