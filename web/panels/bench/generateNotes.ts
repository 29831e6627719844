import type { IndexEntry } from "../../app/core/records";

// Index entries of a generated vault: eight categories (one of them none), tags, tasks and words.
export function notes(n: number): IndexEntry[] {
  const categories = ["Books", "Work", "Travel", "Recipes", "Ideas", "People", "Health", ""];
  return Array.from({ length: n }, (_, i) => ({
    rel: `Folder ${i % 40}/Note ${i}.md`,
    title: `Note ${i}`,
    icon: null,
    headerImage: null,
    coverY: null,
    coverGrayscale: null,
    category: categories[i % categories.length] || null,
    tags: [`tag${i % 50}`, `topic${i % 7}`],
    aliases: [],
    links: [],
    headings: [],
    tasksDone: i % 3,
    tasksTotal: i % 5,
    tasksHidden: null,
    words: 50 + (i % 900),
    blank: false,
    updatedMs: Date.now() - i * 60_000,
    size: 1000,
  })) as IndexEntry[];
}
