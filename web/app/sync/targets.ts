import type { SyncTarget } from "../core/appConfig";

// What the interface says about a sync target, and which kinds of target this build offers.

export type TargetKind = SyncTarget["kind"];

/**
 * The kinds the sync screens offer, in their order on the page. Only kinds whose commands work
 * in this build belong here; the others answer "not available in this build".
 */
export const OFFERED_TARGET_KINDS: readonly TargetKind[] = ["korvaneCloud", "googleDrive", "dropbox", "webdav", "localFolder"];

export const isOfferedKind = (kind: string): kind is TargetKind => (OFFERED_TARGET_KINDS as readonly string[]).includes(kind);

type Translate = (key: string, values?: Record<string, unknown>) => string;

function webdavHost(url: string): string {
  try {
    const host = new URL(url).host;
    return host || url;
  } catch {
    return url;
  }
}

/** The short name of a target that questions use as {where}. */
export function targetDisplayName(target: SyncTarget, t: Translate): string {
  switch (target.kind) {
    case "korvaneCloud":
      return t("toasts.sync.targetKorvaneCloud");
    case "googleDrive":
      return "Google Drive";
    case "dropbox":
      return "Dropbox";
    case "webdav":
      return webdavHost(target.url);
    case "localFolder": {
      const parts = target.path.split(/[/\\]/).filter((part) => part !== "");
      return parts.length > 0 ? parts[parts.length - 1] : target.path;
    }
  }
}

/** The longer description shown under the sync status and in toasts as {target}. */
export function targetDescription(target: SyncTarget): string {
  switch (target.kind) {
    case "localFolder":
      return target.path;
    case "webdav":
      return `${target.url.replace(/\/+$/, "")} — ${target.username}`;
    case "dropbox":
      return `Dropbox (${target.email})`;
    case "googleDrive":
      return `Google Drive (${target.email})`;
    case "korvaneCloud":
      return `Korvane Cloud (${target.accountEmail})`;
  }
}
