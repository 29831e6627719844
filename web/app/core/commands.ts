import type { RawBody } from "../shell";
import { call, callRaw } from "./client";
import { ConfigLoadResultSchema } from "./appConfig";
import { currentLanguage } from "../i18n/translate";
import * as R from "./records";
import { z } from "./zod";

// The command object: one method per core command, fixing the command's name, the keys of its
// arguments and the record its reply must match. No other front-end file names a command.

const noteTimeout = { timeoutMs: 30_000 };
const text = z.string();
const nullableText = z.string().nullable();
const flag = z.boolean();
const list = <T extends z.ZodType>(schema: T) => z.array(schema);

export type { SyncTarget } from "./appConfig";
import type { SyncTarget } from "./appConfig";

export interface TaskMetaPatch {
  dueDate?: string | null;
  dueTime?: string | null;
  clearDue?: boolean;
  addTags?: string[];
  removeTags?: string[];
}

export interface FeedbackPayload {
  kind: string;
  title: string;
  body: string;
  contactEmail?: string | null;
  appVersion: string;
  platform: string;
  osVersion: string;
  locale: string;
  diagnostics?: unknown;
  attachmentBase64?: string | null;
}


export const commands = {
  appConfigLoad: () => call("app_config_load", {}, ConfigLoadResultSchema),
  appConfigSave: (config: unknown) => call("app_config_save", { config }),
  appSetLanguage: (lang: "en" | "id") => call("app_set_language", { lang }),
  platformInfo: () => call("platform_info", {}, R.PlatformInfo),
  quickCaptureRegister: (shortcut: string | null) => call("quick_capture_register", { shortcut }),
  appQuitCancel: () => call("app_quit_cancel"),
  appExit: () => call("app_exit"),
  contextMenuAck: (requestId: unknown) => call("context_menu_ack", { requestId }),
  contextMenuSelect: (requestId: unknown, commandId: unknown = null) =>
    call("context_menu_select", { requestId, commandId }),
  /** The host's file dialog: the chosen path (or paths), null when cancelled. */
  dialogOpen: (options: { multiple: boolean; directory: boolean; filters?: { name: string; extensions: readonly string[] }[] }) =>
    call<string | string[] | null>("plugin:dialog|open", { options }),
  diagnosticsGather: (uiLanguage: string | null = null, webviewVersion: string | null = null) =>
    call("diagnostics_gather", { uiLanguage, webviewVersion }, R.DiagnosticsReport),

  defaultVaultParent: () => call("default_vault_parent", {}, text),
  vaultCurrent: () => call("vault_current", {}, R.VaultInfo.nullable()),
  vaultProbe: (root: string) => call("vault_probe", { root }, R.VaultProbe),
  vaultCreate: (parent: string, name: string) => call("vault_create", { parent, name }, R.VaultInfo),
  vaultOpen: (root: string) => call("vault_open", { root }, R.VaultInfo),
  vaultClose: () => call("vault_close"),
  vaultMove: (destParent: string) => call("vault_move", { destParent }, R.VaultInfo),
  vaultBackup: (destDir: string) => call("vault_backup", { destDir }, R.BackupResult),
  vaultDelete: () => call("vault_delete"),

  treeScan: () => call("tree_scan"),
  noteRead: (rel: string) => call("note_read", { rel }, R.NoteReadResult, noteTimeout),
  noteWriteAtomic: (rel: string, contents: string, baseHash: string | null = null) =>
    call("note_write_atomic", { rel, contents, baseHash }, R.NoteWriteResult, noteTimeout),
  noteCreateExact: (rel: string, contents: string) =>
    call("note_create_exact", { rel, contents }, R.NoteWriteResult, noteTimeout),
  noteCreate: (parentRel: string, name: string) => call("note_create", { parentRel, name }, R.MovedEntry),
  noteDuplicate: (rel: string) => call("note_duplicate", { rel }, R.MovedEntry),
  folderCreate: (parentRel: string, name: string) => call("folder_create", { parentRel, name }, R.MovedEntry),
  folderEnsure: (rel: string) => call("folder_ensure", { rel }, R.MovedEntry),
  dailyNotesReorganise: (folder: string) => call("daily_notes_reorganise", { folder }, R.ReorganiseResult),
  entryRename: (rel: string, newName: string) => call("entry_rename", { rel, newName }, R.MovedEntry),
  entryDelete: (rel: string) => call("entry_delete", { rel }),
  entryDeleteMany: (rels: string[]) => call("entry_delete_many", { rels }),
  entryRestore: (rel: string) => call("entry_restore", { rel }, text),
  entryMove: (rel: string, destFolderRel: string) => call("entry_move", { rel, destFolderRel }, R.MovedEntry),
  entryMoveMany: (rels: string[], destFolderRel: string) =>
    call("entry_move_many", { rels, destFolderRel }, list(R.MovedEntry)),
  entryReveal: (rel: string) => call("entry_reveal", { rel }),
  pathReveal: (absPath: string) => call("path_reveal", { absPath }),
  /** Saves an image into the vault's attachments; answers its vault-relative path. */
  attachmentSave: (fileName: string, bytes: RawBody) =>
    callRaw("attachment_save", bytes, { "x-filename": encodeURIComponent(fileName) }, text),
  attachmentImport: (path: string) => call("attachment_import", { path }, text),
  attachmentDataUrl: (rel: string) => call("attachment_data_url", { rel }, text),
  pathsExist: (rels: string[]) => call("paths_exist", { rels }, list(flag)),

  searchVault: (query: string, limit: number) => call("search_vault_cmd", { query, limit }, list(R.SearchHit)),
  mentionsFind: (rel: string, terms: string[], limit: number | null = null) =>
    call("mentions_find", { rel, terms, limit }, list(R.MentionHit)),
  indexSnapshot: () => call("index_snapshot", {}, list(R.IndexEntry)),
  indexDelta: (since: number, rels: string[] | null = null) => call("index_delta", { since, rels }, R.IndexDelta),

  historyLoad: (rel: string) => call("history_load", { rel }, list(R.HistoryEntry)),
  historyPush: (rel: string, content: string, seal = false) => call("history_push", { rel, content, seal }),
  tasksScanVault: (onlyHidden = false, openOnly = false) => call("tasks_scan_vault", { onlyHidden, openOnly }, list(R.TaskItem)),
  taskToggle: (
    rel: string,
    lineNumber: number,
    targetState: boolean | null = null,
    expectedLine: string | null = null,
  ) => call("task_toggle", { rel, lineNumber, targetState, expectedLine }, R.TaskUpdate),
  taskSetMeta: (rel: string, lineNumber: number, expectedLine: string, patch: TaskMetaPatch) =>
    call(
      "task_set_meta",
      {
        rel,
        lineNumber,
        expectedLine,
        patch: {
          dueDate: patch.dueDate ?? null,
          dueTime: patch.dueTime ?? null,
          clearDue: patch.clearDue ?? false,
          addTags: patch.addTags ?? [],
          removeTags: patch.removeTags ?? [],
        },
      },
      R.TaskUpdate,
    ),
  trashList: () => call("trash_list", {}, list(R.TrashItem)),
  trashRestore: (idOrRel: string) => call("trash_restore", { idOrRel }, text),
  trashDeletePermanently: (idOrRel: string) => call("trash_delete_permanently", { idOrRel }),
  trashEmpty: () => call("trash_empty"),

  syncRun: (target: SyncTarget, allowMassDelete: boolean | null = null, join: "merge" | "replace" | null = null) =>
    call("sync_run", { target, allowMassDelete, join }, R.SyncReport),
  syncJoinPreview: (target: SyncTarget) => call("sync_join_preview", { target }, R.JoinPreview),
  syncStorageUsage: (target: SyncTarget) => call("sync_storage_usage", { target }, R.StorageUsage.nullable()),
  syncCleanup: (target: SyncTarget) => call("sync_cleanup", { target }, R.CleanupResult),
  syncBindVault: () => call("sync_bind_vault", {}, z.null().optional()),
  syncSetCredential: (target: SyncTarget, secret: string) => call("sync_set_credential", { target, secret }),
  syncForgetCredential: (target: SyncTarget) => call("sync_forget_credential", { target }),
  syncHasCredential: (target: SyncTarget) => call("sync_has_credential", { target }, flag),
  syncTargetSet: (target: SyncTarget | null) => call("sync_target_set", { target }),
  syncNudge: () => call("sync_nudge"),
  syncTestConnection: (target: SyncTarget) => call("sync_test_connection", { target }, flag),
  syncTestConnectionWith: (target: SyncTarget, secret: string) =>
    call("sync_test_connection_with", { target, secret }, flag),
  syncGoogleDriveStartAuth: () => call("sync_google_drive_start_auth", {}, text),
  syncDropboxStartAuth: () => call("sync_dropbox_start_auth", {}, text),
  syncDropboxFinishAuth: (code: string) => call("sync_dropbox_finish_auth", { code }, text),

  cloudStatus: () => call("cloud_status", {}, R.CloudStatus),
  cloudRequestOtp: (email: string, purpose: string, lang: string = currentLanguage()) =>
    call("cloud_request_otp", { email, purpose, lang }, nullableText),
  cloudVerifyOtp: (email: string, code: string, purpose: string) =>
    call("cloud_verify_otp", { email, code, purpose }, R.OtpVerifyResponse),
  cloudRegister: (otpToken: string, password: string, lang: string = currentLanguage()) =>
    call("cloud_register", { otpToken, password, lang }, text),
  // `userId` is the account the one-time code was verified for (`user_id` of the verification).
  cloudSetupKeys: (otpToken: string, password: string, userId: string | null, lang: string = currentLanguage()) =>
    call("cloud_setup_keys", { otpToken, password, lang, userId }, text),
  cloudLogin: (email: string, password: string) => call("cloud_login", { email, password }),
  cloudLogout: () => call("cloud_logout"),
  cloudLogoutAll: () => call("cloud_logout_all"),
  cloudResetPassword: (
    otpToken: string,
    newPassword: string,
    recoveryKey: string | null = null,
    wrappedSkRecoveryInput: string | null = null,
    userId: string | null = null,
  ) =>
    call("cloud_reset_password", { otpToken, newPassword, recoveryKey, wrappedSkRecoveryInput, userId }, nullableText),
  cloudRecoveryKeyNew: (password: string) => call("cloud_recovery_key_new", { password }, text),
  cloudSaveRecoveryKey: (keyText: string) => call("cloud_save_recovery_key", { text: keyText }, nullableText),
  cloudInvite: (email: string, lang: string | null = null) => call("cloud_invite", { email, lang }, R.InviteItem),
  cloudAcceptInvite: (id: string) => call("cloud_accept_invite", { id }, R.InviteAcceptResult),
  cloudMembers: () => call("cloud_members", {}, list(R.MemberItem)),
  cloudApproveGrant: (memberId: string, expectedFingerprint: string) =>
    call("cloud_approve_grant", { memberId, expectedFingerprint }),
  cloudRemoveMember: (memberId: string, otpToken: string) => call("cloud_remove_member", { memberId, otpToken }),
  cloudSessions: () => call("cloud_sessions", {}, list(R.SessionItem)),
  cloudRevokeSession: (id: string) => call("cloud_revoke_session", { id }),
  cloudCheckUpdate: () => call("cloud_check_update", {}, R.AppLatestResponse),
  cloudExport: () => call("cloud_export", {}, nullableText),
  cloudDeleteAccount: (otpToken: string) => call("cloud_delete_account", { otpToken }),
  feedbackSubmit: (payload: FeedbackPayload) =>
    call(
      "feedback_submit",
      {
        payload: {
          kind: payload.kind,
          title: payload.title,
          body: payload.body,
          contact_email: payload.contactEmail ?? null,
          app_version: payload.appVersion,
          platform: payload.platform,
          os_version: payload.osVersion,
          locale: payload.locale,
          diagnostics: payload.diagnostics ?? null,
          attachment_base64: payload.attachmentBase64 ?? null,
        },
      },
      R.FeedbackSubmitResponse,
    ),
};

export type Commands = typeof commands;
