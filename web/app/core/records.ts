import { z } from "./zod";

// The records the front end expects in the core's replies. Keys the record does not name are
// dropped; a field with a default is filled in when absent. `ConfigLoadResult` lives with the
// configuration store, which defines `AppConfig`.

const text = z.string();
const num = z.number();
const flag = z.boolean();
const texts = z.array(text);
const maybe = <T extends z.ZodType>(schema: T) => schema.nullable().optional();

export const PlatformInfo = z.object({
  os: z.enum(["windows", "macos", "linux", "android", "other"]),
  isMobile: flag,
  supportsTray: flag,
  supportsGlobalShortcut: flag,
  trayActive: flag,
  globalShortcutUsable: flag,
});

export const VaultInfo = z.object({ root: text, name: text, noteCount: num, folderCount: num });
export const VaultProbe = z.object({ exists: flag, noteCount: num, folderCount: num });
export const BackupResult = z.object({ path: text, bytes: num, fileCount: num, createdAt: text });
export const NoteReadResult = z.object({ rel: text, raw: text, hash: text, bom: flag });
export const NoteWriteResult = z.object({ rel: text, bytes: num, savedAt: text, hash: text });
export const MovedEntry = z.object({ rel: text, name: text, parentRel: text });
export const ReorganiseResult = z.object({ moved: z.array(z.object({ from: text, to: text })), skipped: texts });

export const SearchHit = z.object({
  rel: text,
  name: text,
  folderRel: text,
  line: num,
  start: num,
  end: num,
  snippet: text,
  kind: z.enum(["title", "heading", "body"]).default("body"),
  score: num.default(0),
});

export const MentionHit = z.object({
  rel: text,
  title: text,
  line: num,
  count: num,
  snippet: text,
  matchStart: num,
  matchEnd: num,
});

export const IndexLink = z.object({ target: text, kind: z.enum(["wiki", "md"]) });
export const IndexHeading = z.object({ level: num, text });

export const IndexEntry = z.object({
  rel: text,
  title: text,
  icon: maybe(text),
  headerImage: maybe(text),
  coverY: maybe(num),
  coverGrayscale: maybe(flag),
  category: maybe(text),
  tags: texts,
  aliases: texts.default([]),
  links: z.array(IndexLink),
  // The index store keeps none: the outline reads the open note's own text.
  headings: z.array(IndexHeading).optional(),
  tasksDone: num,
  tasksTotal: num,
  tasksHidden: maybe(flag),
  words: num,
  blank: flag.default(false),
  updatedMs: num,
  size: num,
});

// The changed entries are read as `IndexEntry` by the index store itself.
export const IndexDelta = z.object({
  version: num,
  full: flag,
  changed: z.array(z.unknown()),
  removed: texts,
  capped: flag,
});

export const HistoryEntry = z.object({ ts: text, content: text });

export const TaskItem = z.object({
  id: text,
  rel: text,
  noteTitle: text,
  folderRel: text,
  lineNumber: num,
  rawLine: text,
  text,
  completed: flag,
  dueDate: maybe(text),
  dueTime: maybe(text),
  tags: texts,
});
export const TaskUpdate = z.object({ task: TaskItem, updatedContent: text });

export const TrashItem = z.object({
  id: text,
  name: text,
  originalRel: text,
  deletedAt: text,
  size: num,
  isDir: flag,
  preview: maybe(text),
});

export const SyncConflict = z.object({ originalRel: text, copyRel: text });
export const SyncRename = z.object({ id: text, fromRel: text, toRel: text });
export const SyncReport = z.object({
  uploaded: num,
  downloaded: num,
  deleted: num,
  conflicts: z.array(SyncConflict),
  renames: z.array(SyncRename),
  skipped: texts.default([]),
  downloadedPaths: texts.optional(),
  // Plain sentences the core wants the user to read about this pass (a damaged location
  // manifest rebuilt, a note too large to sync).
  notices: texts.optional(),
});

export const JoinPreview = z.object({
  localNotes: num,
  remoteNotes: num,
  localName: text,
  remoteFolders: num.optional(),
});
export const StorageUsage = z.object({ used: num, allocated: num });
export const CleanupResult = z.object({ deleted: num, bytes: num, keptRecent: num });

export const VaultSummary = z.object({
  id: text,
  generation: num,
  role: text,
  status: text,
  used_bytes: num,
  quota_bytes: num,
});
export const CloudStatus = z.object({
  signed_in: flag,
  email: text.nullable(),
  state: text,
  vault: VaultSummary.nullable(),
  pending_approvals: num,
  needs_key_setup: flag,
  vault_error: maybe(text),
});

export const OtpVerifyResponse = z.object({
  otp_token: text,
  account_state: text,
  user_id: maybe(text),
  wrapped_sk_recovery: maybe(text),
});

export const InviteItem = z.object({
  id: text,
  email: maybe(text),
  role: text.default("member"),
  status: text.default("pending"),
  created_at: num.default(0),
  expires_at: num,
  owner_pk: maybe(text),
});
export const InviteAcceptResult = z.object({ owner_pk: text.nullable(), owner_fingerprint: text.nullable() });
export const MemberItem = z.object({ user_id: text, email: text, role: text, status: text, fingerprint: text });
export const SessionItem = z.object({
  id: text,
  device_name: text,
  platform: text,
  app_version: text,
  last_seen_at: num,
  created_at: num,
  is_current: flag,
});

export const AppLatestResponse = z.object({
  version: text,
  display: text,
  date: text,
  limits: z.object({ max_blob_bytes: num, max_manifest_bytes: num }),
  downloads: maybe(z.record(text, z.unknown())),
  testBuild: flag.optional(),
});

export const DiagnosticsReport = z.object({
  appVersion: text,
  os: text,
  osVersion: text,
  arch: text,
  webviewVersion: maybe(text),
  uiLanguage: text,
  syncTargetKind: text,
  noteCount: num,
  folderCount: num,
  recentLogs: texts,
});

export const FeedbackSubmitResponse = z.object({ id: text });

export type PlatformInfo = z.infer<typeof PlatformInfo>;
export type VaultInfo = z.infer<typeof VaultInfo>;
export type SearchHit = z.infer<typeof SearchHit>;
export type IndexEntry = z.infer<typeof IndexEntry>;
export type SyncReport = z.infer<typeof SyncReport>;
