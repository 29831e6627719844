import type { ShortcutCategory, ShortcutListEntry } from "../../app/stores/shortcuts";

// The rows of the keyboard shortcuts sheet: the application's own shortcuts with their current
// chords, the fixed editor and mouse sections, and the search that narrows them.

export interface SheetRow {
  id: string;
  label: string;
  keys: string[];
  hint?: string;
  /** The keys are characters typed into the text, not key presses. */
  typed: boolean;
  /** The user changed this binding. */
  custom: boolean;
}

export interface SheetSection {
  id: string;
  title: string;
  rows: SheetRow[];
}

type Text = (key: string) => string | undefined;

export const appSectionOrder: { category: ShortcutCategory; titleKey: string }[] = [
  { category: "navigation", titleKey: "cheatsheet.sections.navigation" },
  { category: "editing", titleKey: "cheatsheet.sections.editing" },
  { category: "view", titleKey: "cheatsheet.sections.view" },
  { category: "general", titleKey: "cheatsheet.sections.general" },
];

/** The application sections, in their fixed order; a shortcut without a chord has no row. */
export function appSections(
  entries: readonly ShortcutListEntry[],
  text: Text,
  quickCaptureShortcut: string | null | undefined,
): SheetSection[] {
  const known = new Set(appSectionOrder.map((s) => s.category));
  return appSectionOrder.map(({ category, titleKey }) => ({
    id: category,
    title: text(titleKey) ?? titleKey,
    rows: entries
      .filter((e) => (known.has(e.category) ? e.category : "general") === category)
      .map((e) => ({ ...e, key: e.id === "quick_capture" && quickCaptureShortcut?.trim() ? quickCaptureShortcut.trim() : e.key }))
      .filter((e) => e.key !== "")
      .map((e) => ({
        id: e.id,
        label: text(`shortcuts.items.${e.id}.label`) ?? e.label,
        hint: text(`shortcuts.items.${e.id}.description`) ?? e.description,
        keys: [e.key],
        typed: false,
        custom: e.isCustomized,
      })),
  }));
}

type Fixed = [id: string, label: string, keys: string[], typed?: true];

const fixed: { id: string; title: string; rows: Fixed[] }[] = [
  {
    id: "format",
    title: "Format text",
    rows: [
      ["bold", "Bold", ["Ctrl+B"]],
      ["italic", "Italic", ["Ctrl+I"]],
      ["strike", "Strikethrough", ["Ctrl+Shift+S"]],
      ["code", "Inline code", ["Ctrl+E"]],
      ["headings", "Heading 1 to 6", ["Ctrl+Alt+1…6"]],
      ["paragraph", "Normal text", ["Ctrl+Alt+0"]],
      ["bullets", "Bulleted list", ["Ctrl+Shift+8"]],
      ["numbers", "Numbered list", ["Ctrl+Shift+7"]],
      ["tasks", "Task list", ["Ctrl+Shift+9"]],
      ["quote", "Quote", ["Ctrl+Shift+B"]],
      ["codeblock", "Code block", ["Ctrl+Alt+C"]],
      ["break", "Line break inside a paragraph", ["Shift+Enter"]],
      ["indent", "Indent or outdent a list item", ["Tab", "Shift+Tab"]],
      ["undo", "Undo", ["Ctrl+Z"]],
      ["redo", "Redo", ["Ctrl+Y", "Ctrl+Shift+Z"]],
    ],
  },
  {
    id: "tables",
    title: "Tables",
    rows: [
      ["tb-next", "Next cell, adding a row after the last one", ["Tab"]],
      ["tb-prev", "Previous cell", ["Shift+Tab"]],
      ["tb-toolbar", "Move to the table toolbar (Esc comes back)", ["Alt+F10"]],
    ],
  },
  {
    id: "typed",
    title: "Type to format",
    rows: [
      ["t-slash", "Insert a block: table, callout, math, divider…", ["/"], true],
      ["t-link", "Link to a note, with a list to pick from", ["[["], true],
      ["t-heading", "Heading", ["# ", "## ", "### "], true],
      ["t-bullet", "Bulleted list", ["- "], true],
      ["t-number", "Numbered list", ["1. "], true],
      ["t-task", "Task", ["[ ] "], true],
      ["t-quote", "Quote", ["> "], true],
      ["t-code", "Code block", ["```"], true],
      ["t-rule", "Divider", ["---"], true],
      ["t-marks", "Bold, italic, strikethrough, code", ["**text**", "*text*", "~~text~~", "`text`"], true],
      ["t-math", "Math", ["$E=mc^2$"], true],
    ],
  },
  {
    id: "mouse",
    title: "Mouse",
    rows: [
      ["m-preview", "Preview a linked note", ["Hover a [[link]]"], true],
      ["m-select", "Select a link without opening it", ["Alt+Click"]],
      ["m-history", "Go back or forward through the notes you opened", ["Mouse back", "Mouse forward"], true],
      ["m-close", "Close a tab", ["Middle-click the tab"], true],
    ],
  },
];

/** The fixed sections, labels from the string table where it has them. */
export function fixedSections(text: Text): SheetSection[] {
  return fixed.map((section) => ({
    id: section.id,
    title: text(`cheatsheet.sections.${section.id}`) ?? section.title,
    rows: section.rows.map(([id, label, keys, typed]) => ({
      id,
      label: text(`cheatsheet.items.${id.replace(/-/g, "_")}`) ?? label,
      keys,
      typed: typed === true,
      custom: false,
    })),
  }));
}

const tokens = (text: string | undefined) => (text ?? "").toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(Boolean);
const squeeze = (key: string) => key.toLowerCase().replace(/\s+/g, "");

function wordMatches(row: SheetRow, word: string): boolean {
  if ([...tokens(row.label), ...tokens(row.hint)].some((token) => token.startsWith(word))) return true;
  return row.keys.some((raw) => {
    const key = squeeze(raw);
    if (row.typed) return key.includes(word);
    return key.split("+").includes(word) || (word.includes("+") && key.includes(word));
  });
}

/** The sections with the rows every word of the search matches; empty sections are left out. */
export function searchSheet(sections: readonly SheetSection[], search: string): SheetSection[] {
  const words = search.toLowerCase().split(/\s+/).filter(Boolean);
  return sections
    .map((section) => ({ ...section, rows: section.rows.filter((row) => words.every((word) => wordMatches(row, word))) }))
    .filter((section) => section.rows.length > 0);
}
