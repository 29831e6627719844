import { FONTS, type FontRecord } from "../../app/fonts/fontCatalog";
import { searchFonts } from "../../app/fonts/fonts";
import type { ShortcutListEntry } from "../../app/stores/shortcuts";
import { validateEntryName } from "../../app/model/entryNames";
import { localeOf, type Language } from "../../app/i18n/translate";

// The Preferences' own rules, apart from React: the font list of a picker, the daily-notes
// folder check, the version label, backup progress and the shortcut filter.

export function pickerFonts(category: string, query: string, fonts: readonly FontRecord[] = FONTS): FontRecord[] {
  return searchFonts(query, fonts).filter((f) => category === "all" || f.category === category);
}

/** The folder to store for what was typed, or the message that refuses it. */
export function checkDailyFolder(input: string, invalid: string): { folder: string } | { error: string } {
  const text = input.trim();
  if (text === "") return { folder: "" };
  for (const piece of text.split(/[/\\]+/).filter(Boolean)) {
    const check = validateEntryName(piece);
    if (!check.valid) return { error: check.error || invalid };
  }
  return { folder: text };
}

/** "V 0." with the minor version in three digits and the build day as DDMMYY. */
export { formatVersionLabel as versionLabel } from "../../app/model/appVersion";

export function backupPercent(done: number, total: number): number {
  return total > 0 ? Math.min(100, Math.round((done / total) * 100)) : 0;
}

/**
 * The position to hand to `moveSection` for "Move up" or "Move down" of the i-th listed widget.
 * Positions count the placement's whole list before the move (the moved widget included, and the
 * pinned-note cards on Home that the list leaves out): up is the place of the listed widget before
 * it, down the place just after the listed widget after it.
 */
export function widgetMovePosition(full: readonly { id: string }[], listed: readonly { id: string }[], i: number, direction: "up" | "down"): number {
  const index = (id: string) => full.findIndex((s) => s.id === id);
  return direction === "up" ? index(listed[i - 1].id) : index(listed[i + 1].id) + 1;
}

/** The backup interval once a folder is chosen: the one already set, else weekly. */
export function intervalWithFolder(days: number | null | undefined): number {
  return days && days > 0 ? days : 7;
}

export function filterShortcuts(entries: readonly ShortcutListEntry[], category: string, query: string): ShortcutListEntry[] {
  const q = query.trim().toLowerCase();
  return entries.filter(
    (e) =>
      (category === "all" || e.category === category) &&
      (!q || e.label.toLowerCase().includes(q) || e.description.toLowerCase().includes(q) || e.key.toLowerCase().includes(q)),
  );
}

/** Where a font id that is not in the catalogue is shown as its capitalised id. */
export function fontDisplay(id: string): { name: string; category: string } {
  const font = FONTS.find((f) => f.id === id);
  return font ? { name: font.name, category: font.category } : { name: id.charAt(0).toUpperCase() + id.slice(1), category: "sans" };
}

// Names, the same in every language; only the words joining them follow the interface language.
const builtWith = ["C++", "GTK", "WebKitGTK", "React", "TypeScript", "Tiptap"];

export const builtWithList = (language: Language) =>
  new Intl.ListFormat(localeOf(language), { type: "conjunction" }).format(builtWith);
