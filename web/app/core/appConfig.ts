import { VaultInfo } from "./records";
import { z } from "./zod";

// `AppConfig` as the front end holds it: how each key of the load reply is checked, its default,
// and the fallback that replaces a stored value outside its list. Keys not named here are
// dropped on load and so never saved back.

const text = z.string();
const num = z.number();
const flag = z.boolean();
const texts = z.array(text);
const maybe = <T extends z.ZodType>(schema: T) => schema.nullable().optional();
/** One of `values`; absent or anything else reads as `fallback`. */
const oneOf = <const T extends readonly [string, ...string[]]>(values: T, fallback: T[number]) =>
  z.enum(values).catch(fallback);

export const SyncTargetSchema = z.discriminatedUnion("kind", [
  z.object({ kind: z.literal("localFolder"), path: text }),
  z.object({ kind: z.literal("webdav"), url: text, username: text }),
  z.object({ kind: z.literal("googleDrive"), email: text }),
  z.object({ kind: z.literal("dropbox"), email: text }),
  z.object({ kind: z.literal("korvaneCloud"), accountEmail: text, vaultId: text }),
]);

const Theme = z.object({
  mode: text,
  id: text,
  accent: text,
  emojiStyle: text.default("colour").transform((style) => (style === "system" ? "colour" : style)),
});

const Editor = z.object({
  fontFamily: text,
  fontSize: num,
  wordWrap: flag,
  autosaveMs: num,
  dailyNoteFolder: text,
  dailyNoteTemplate: text,
  spellcheck: flag.default(true),
  typewriterScroll: flag.default(false),
  focusParagraph: flag.default(false),
  blockSpacing: num.default(1),
  mobileToolbar: flag.default(true),
  pageStyle: oneOf(["plain", "ruled", "grid", "dots", "paper"], "plain"),
  inkColors: texts.catch([]),
});

const Ui = z.object({
  sidebarWidth: num,
  sidebarCollapsed: flag,
  expandedFolders: texts,
  lastNote: maybe(text),
  lastFolder: maybe(text),
  recentCommands: texts,
  pinnedNotes: texts,
  recentNotes: texts,
  openTabs: texts.default([]),
  fontFamily: text.default("hanken-grotesk"),
  categories: texts.default([]),
  powerUserMode: flag.default(false),
  homeHintDismissed: flag.default(false),
  language: oneOf(["system", "en", "id"], "system"),
});

const Behavior = z.object({
  closeToTray: flag.default(false),
  quickCaptureEnabled: flag.default(true),
  quickCaptureShortcut: text.default("Ctrl+Alt+N"),
  checkUpdates: flag.catch(true),
  autoBackupDir: maybe(text),
  autoBackupDays: num.default(0),
  lastAutoBackup: maybe(text),
  dailyWordGoal: num.default(0),
  focusMinutes: num.default(25),
  breakMinutes: num.default(5),
  startupView: oneOf(["dashboard", "today_note", "new_note", "specific_note", "last_session"], "last_session"),
  startupSpecificNote: maybe(text),
  newTabAction: oneOf(["dashboard", "new_note"], "dashboard"),
  dashboardViewMode: oneOf(["cards", "list", "gallery"], "cards"),
  dashboardSortBy: oneOf(["updated", "created", "title", "words"], "updated"),
  dashboardSortOrder: oneOf(["asc", "desc"], "desc"),
  dashboardGroupBy: oneOf(["none", "category"], "category"),
  dashboardCollapsed: texts.default([]),
});

const Writing = z.object({ days: z.record(text, num).default({}) });

const Sync = z.object({
  target: SyncTargetSchema.nullable().default(null),
  intervalMinutes: num.default(0),
  lastSyncedAt: text.nullable().default(null),
  boundVaultId: maybe(text),
});

export const AppConfigSchema = z.object({
  version: num,
  vault: maybe(VaultInfo),
  theme: Theme,
  editor: Editor,
  ui: Ui,
  behavior: Behavior.prefault({} as z.input<typeof Behavior>),
  writing: Writing.prefault({} as z.input<typeof Writing>),
  sync: Sync.prefault({} as z.input<typeof Sync>),
});

export const ConfigLoadResultSchema = z.object({ config: AppConfigSchema, wasReset: flag });

export type AppConfig = z.infer<typeof AppConfigSchema>;
export type ThemeSection = AppConfig["theme"];
export type EditorSection = AppConfig["editor"];
export type UiSection = AppConfig["ui"];
export type BehaviorSection = AppConfig["behavior"];
export type SyncSection = AppConfig["sync"];
export type SyncTarget = z.infer<typeof SyncTargetSchema>;

/** The configuration in use before a load and after a failed one. */
export const defaultConfig: AppConfig = AppConfigSchema.parse({
  version: 1,
  vault: null,
  theme: { mode: "auto", id: "onyx", accent: "default" },
  editor: {
    fontFamily: "newsreader",
    fontSize: 17,
    wordWrap: true,
    autosaveMs: 600,
    dailyNoteFolder: "Daily",
    dailyNoteTemplate: "daily-reflection",
  },
  ui: {
    sidebarWidth: 260,
    sidebarCollapsed: false,
    expandedFolders: [],
    lastNote: null,
    lastFolder: null,
    recentCommands: [],
    pinnedNotes: [],
    recentNotes: [],
  },
});
