import { THEMES, type Theme } from "../../app/theme/themes";

// The palette's fixed list of commands, in the order the palette shows them. Each command's
// action goes through the command context, so the list itself stays free of stores. Views that
// this build does not have have no command here: a command that opened nothing would be a dead
// row.

export interface CommandContext {
  createNote(): void;
  createHandwritingPage(): void;
  createFolder(): void;
  createDailyNote(): void;
  openSettings(section?: string): void;
  toggleSidebar(): void;
  toggleZenMode(): void;
  setTheme(id: string): void;
  saveActiveNote(): void;
  closeActiveNote(): void;
  focusSearch(): void;
  openTaskHub(): void;
  toggleOutline(): void;
  openToday(): void;
  quickCapture(): void;
  toggleRawMode(): void;
  openTrash(): void;
  openShortcuts(): void;
  openFeedback?(): void;
  openInsights(): void;
  openHealth(): void;
  openHistory(): void;
  toggleSplit(): void;
  backupNow(): void;
  findInNote(): void;
  replaceInNote(): void;
  goBack(): void;
  goForward(): void;
  openRandomNote(): void;
  toggleFocusTimer(): void;
  stopFocusTimer(): void;
  toggleTypewriter(): void;
  toggleFocusHighlight(): void;
  openGraph(): void;
  moveNote(): void;
  syncAll(): void;
  insertDrawing(): void;
}

export type CommandGroup = "Commands" | "Notes" | "Themes";

export interface Command {
  id: string;
  labelKey: string;
  groupKey: string;
  /** The row's text: what an empty query lists, and one of the texts a query is matched on. */
  label: string;
  group: CommandGroup;
  keywords: readonly string[];
  /** The default chord, shown even when the user has bound the shortcut to another. */
  shortcut?: string;
  run: (context: CommandContext) => void;
}

const groupKeys: Record<CommandGroup, string> = {
  Commands: "commands.groups.commands",
  Notes: "commands.groups.notes",
  Themes: "commands.groups.themes",
};

type Row = [name: string, label: string, shortcut: string, run: (c: CommandContext) => void, keywords: string, group?: CommandGroup];

// Its label lives with the dialog's own texts, under the dialog's key.
const feedbackRow: Row = [
  "sendFeedback",
  "feedback.sendFeedback",
  "",
  (c) => c.openFeedback?.(),
  "feedback, bug, report, issue, idea, feature, suggest, improvement, masukan, saran",
];
const labelKeys: Record<string, string> = { sendFeedback: "feedback.sendFeedback" };

const rows: Row[] = [
  ["newNote", "New Note", "Ctrl+N", (c) => c.createNote(), "create, document, markdown, add"],
  ["newHandwritingPage", "commands.newHandwritingPage", "", (c) => c.createHandwritingPage(), "handwriting, canvas, draw, ink, pen, page"],
  ["newFolder", "New Folder", "Ctrl+Shift+N", (c) => c.createFolder(), "directory, create, add"],
  ["dailyNote", "Open Today’s Daily Note", "Ctrl+Shift+D", (c) => c.createDailyNote(), "journal, today, diary, daily"],
  ["search", "Search All Notes", "Ctrl+F", (c) => c.focusSearch(), "find, grep, query, filter, vault"],
  ["settings", "Open Settings", "Ctrl+,", (c) => c.openSettings(), "preferences, config, theme, appearance"],
  ["toggleSidebar", "Toggle Sidebar", "Ctrl+\\", (c) => c.toggleSidebar(), "hide, show, collapse, expand"],
  ["zenMode", "Toggle Zen Focus Mode", "Ctrl+Shift+F", (c) => c.toggleZenMode(), "distraction, focus, clean, fullscreen"],
  ["save", "Save Note Now", "Ctrl+S", (c) => c.saveActiveNote(), "write, flush, commit"],
  ["closeNote", "Close Note", "Ctrl+W", (c) => c.closeActiveNote(), "exit, pane"],
  ["moveNote", "Move to…", "", (c) => c.moveNote(), "move, folder, organize, relocate", "Notes"],
  ["taskHub", "Open Task Hub", "Ctrl+Shift+T", (c) => c.openTaskHub(), "tasks, checklist, todo, tracker, done, pending, vault"],
  ["documentOutline", "Toggle Document Outline", "Ctrl+Shift+O", (c) => c.toggleOutline(), "outline, table of contents, toc, headings, sections"],
  ["today", "Go to Today", "Ctrl+Shift+H", (c) => c.openToday(), "home, dashboard, agenda, due, overdue, tasks"],
  ["quickCapture", "Quick Capture to Today’s Note", "Ctrl+Alt+N", (c) => c.quickCapture(), "inbox, jot, thought, add, append, journal"],
  ["rawMode", "Toggle Markdown Source", "Ctrl+Alt+M", (c) => c.toggleRawMode(), "raw, source, markdown, text, plain, code"],
  ["insertDrawing", "commands.insertDrawing", "", (c) => c.insertDrawing(), "draw, ink, sketch, pen, handwriting, canvas, illustration", "Notes"],
  ["find", "Find in Note", "Ctrl+F", (c) => c.findInNote(), "search, highlight, match, locate, text"],
  ["replace", "Find and Replace in Note", "Ctrl+H", (c) => c.replaceInNote(), "substitute, swap, change, regex, regular expression"],
  ["back", "Go Back", "Alt+Left", (c) => c.goBack(), "previous, history, return, navigate"],
  ["forward", "Go Forward", "Alt+Right", (c) => c.goForward(), "next, history, navigate"],
  ["typewriter", "Toggle Typewriter Scrolling", "", (c) => c.toggleTypewriter(), "center, centre, scroll, writing, cursor, line"],
  ["focusHighlight", "Toggle Focus Highlight", "", (c) => c.toggleFocusHighlight(), "dim, fade, paragraph, concentrate, distraction, writing"],
  ["graph", "Open Graph View", "Ctrl+Shift+G", (c) => c.openGraph(), "map, network, links, connections, backlinks, visualize, relationships"],
  ["randomNote", "Open a Random Note", "", (c) => c.openRandomNote(), "surprise, shuffle, discover, rediscover, serendipity, anything, revisit"],
  ["syncNow", "Sync Now", "F5", (c) => c.syncAll(), "sync, cloud, dropbox, drive, webdav, refresh, upload, update"],
  ["shortcuts", "Show Keyboard Shortcuts", "Ctrl+/", (c) => c.openShortcuts(), "keys, hotkeys, cheat sheet, help, keybindings, bold, format, reference"],
  ["insights", "Open Insights", "", (c) => c.openInsights(), "statistics, stats, heatmap, streak, activity, analytics, writing habit, words"],
  ["health", "Check Notes Health", "", (c) => c.openHealth(), "broken links, orphans, missing notes, cleanup, audit, duplicates, empty notes, diagnose, vault health"],
  feedbackRow,
  ["focusTimer", "Start or Pause Focus Timer", "", (c) => c.toggleFocusTimer(), "pomodoro, timer, session, concentrate, work, break, stopwatch"],
  ["focusTimerStop", "Stop Focus Timer", "", (c) => c.stopFocusTimer(), "pomodoro, timer, cancel, reset, end session"],
  ["split", "Toggle Split View", "Ctrl+Alt+S", (c) => c.toggleSplit(), "side, pane, columns, compare"],
  ["history", "Show Version History", "", (c) => c.openHistory(), "restore, versions, undo, previous, time machine"],
  ["trash", "Open Recently Deleted", "", (c) => c.openTrash(), "trash, bin, restore, deleted"],
  ["backup", "Back Up Notes Now…", "", (c) => c.backupNow(), "zip, export, archive, safety, vault"],
];

const kebab = (name: string) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
const camel = (id: string) => id.replace(/-([a-z])/g, (_, c: string) => c.toUpperCase());

const themeKeywords: Record<string, string> = {
  onyx: "theme, dark, black, warm, brass",
  titanium: "theme, dark, graphite, vermilion",
  verde: "theme, dark, green, racing, gold",
  vellum: "theme, light, ivory, paper, oxblood",
  cashmere: "theme, light, warm, oatmeal, cognac",
  "korvane-blush": "theme, light, porcelain, rose, pink",
  "korvane-velvet": "theme, dark, charcoal, plum, rose",
  "whale-white": "theme, light, paper, white, grey",
  travertine: "theme, light, travertine, stone, olive",
  walnut: "theme, dark, walnut, wood, sage",
  oled: "theme, dark, oled, black, amoled, true black",
};

const words = (list: string) => list.split(", ");

function themeCommand(theme: Theme): Command {
  const name = theme.id === "oled" ? "OLED" : theme.name;
  return {
    id: `cmd-theme-${theme.id}`,
    labelKey: `commands.theme${camel(`-${theme.id}`)}`,
    groupKey: groupKeys.Themes,
    label: `Set Theme: ${name} (${theme.scheme === "dark" ? "Dark" : "Light"})`,
    group: "Themes",
    keywords: words(themeKeywords[theme.id] ?? "theme"),
    run: (c) => c.setTheme(theme.id),
  };
}

export const COMMANDS: readonly Command[] = [
  ...rows.map(([name, label, shortcut, run, keywords, group = "Commands"]): Command => ({
    id: `cmd-${kebab(name)}`,
    labelKey: labelKeys[name] ?? `commands.${name}`,
    groupKey: groupKeys[group],
    label,
    group,
    keywords: words(keywords),
    ...(shortcut ? { shortcut } : {}),
    run,
  })),
  ...THEMES.map(themeCommand),
];
