import { toAppError } from "../core/appError";
import type { SyncTarget } from "../core/appConfig";
import { commands } from "../core/commands";
import type { JoinPreview, SyncReport } from "../core/records";
import type { z } from "../core/zod";
import { translate } from "../i18n/translate";
import { cloudTargetOf, useCloudStore } from "../stores/cloudStore";
import { useConfigStore } from "../stores/configStore";
import { useSyncStore } from "../stores/syncStore";
import { isOfferedKind, type TargetKind } from "./targets";
import { webdavAddressProblem } from "./webdavAddress";

// Fetching a synced vault into a new folder on this device, step by step for its host. The
// configured target is replaced only when the user starts the download, and cancelling puts the
// previous one back and deletes only the vault folder that this flow created.

export type ConnectStep = "choose" | "signIn" | "chooseFolder" | "preview" | "firstSync" | "open" | "error" | "cancelled";
type Preview = z.infer<typeof JoinPreview>;

export interface ConnectState {
  step: ConnectStep;
  provider: TargetKind | null;
  target: SyncTarget | null;
  parentDir: string;
  folderName: string;
  vaultPath: string | null;
  preview: Preview | null;
  syncReport: SyncReport | null;
  error: string | null;
}

export type Failure = { ok: false; code: string; message: string; error: string };

/** What the flow asks of the vault store; the host wires it. */
export interface ConnectDeps {
  openVault(root: string): Promise<void>;
  clearVault(): Promise<void> | void;
}

const trimFolder = (dir: string) => dir.replace(/\\/g, "/").replace(/\/+$/, "");

/** The path of the vault folder the flow makes. */
export function newVaultPath(parentDir: string, folderName: string): string {
  const parent = trimFolder(parentDir);
  return parent ? `${parent}/${folderName}` : folderName;
}

const samePath = (a: string, b: string) => trimFolder(a) === trimFolder(b);

export interface TargetFields {
  url?: string;
  username?: string;
  password?: string;
  allowInsecureHttp?: boolean;
  path?: string;
}

/** Turns the user's choice into a target, testing a WebDAV server and keeping its password. */
export async function buildSyncTarget(kind: TargetKind, fields: TargetFields): Promise<SyncTarget> {
  if (kind === "korvaneCloud") {
    const target = cloudTargetOf(useCloudStore.getState().status);
    if (!target) throw new Error("CLOUD_NOT_SIGNED_IN");
    return target;
  }
  if (kind === "localFolder") {
    const path = fields.path?.trim() ?? "";
    if (!path) throw new Error("FOLDER_REQUIRED");
    return { kind, path };
  }
  if (kind === "webdav") {
    const url = fields.url?.trim() ?? "";
    const username = fields.username?.trim() ?? "";
    if (!url || !username) throw new Error("WEBDAV_REQUIRED_FIELDS");
    const problem = webdavAddressProblem(url, fields.allowInsecureHttp === true);
    if (problem) throw new Error(problem);
    const target: SyncTarget = { kind, url, username };
    if (fields.password) {
      await commands.syncTestConnectionWith(target, fields.password);
      await commands.syncSetCredential(target, fields.password);
    } else {
      await commands.syncTestConnection(target);
    }
    return target;
  }
  // The core runs the browser sign-in itself; the e-mail it returns names the account.
  if (kind === "googleDrive") return { kind, email: await commands.syncGoogleDriveStartAuth() };
  if (kind === "dropbox") return { kind, email: await commands.syncDropboxStartAuth() };
  throw new Error(`${kind} is not offered in this build`);
}

/** Connects Dropbox with a pasted authorization code or access token. */
export async function connectDropboxWithCode(code: string): Promise<SyncTarget> {
  return { kind: "dropbox", email: await commands.syncDropboxFinishAuth(code.trim()) };
}

/** The text the host shows for a failure of the flow. */
export function connectErrorText(error: unknown): string {
  const appError = toAppError(error);
  if (appError.code === "folder_not_empty" || appError.message === "FOLDER_NOT_EMPTY") return translate("errors.folder_not_empty");
  if (appError.code !== "unknown") {
    const key = `errors.${appError.code}`;
    const text = translate(key);
    if (text !== key) return text;
  }
  return appError.message;
}

export class SyncConnectFlow {
  private state: ConnectState;
  private readonly listeners = new Set<() => void>();
  /** The configured target before this flow replaced it; undefined while it has not. */
  private previousTarget: SyncTarget | null | undefined;
  private previousBinding: string | null | undefined = null;

  constructor(
    private readonly deps: ConnectDeps,
    parentDir = "",
    folderName = "Korvane",
  ) {
    this.state = { step: "choose", provider: null, target: null, parentDir, folderName, vaultPath: null, preview: null, syncReport: null, error: null };
  }

  getState(): ConnectState {
    return { ...this.state };
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private update(patch: Partial<ConnectState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((listener) => listener());
  }

  reset(): void {
    this.update({ step: "choose", provider: null, target: null, preview: null, syncReport: null, error: null });
  }

  choose(kind: TargetKind): void {
    if (!isOfferedKind(kind)) throw new Error(`${kind} is not offered in this build`);
    if (kind === "korvaneCloud") {
      // Signed in with a cloud vault, the location is known; otherwise the host shows the sign-in form.
      const target = cloudTargetOf(useCloudStore.getState().status);
      this.update(target ? { provider: kind, target, error: null, step: "chooseFolder" } : { provider: kind, error: null, step: "signIn" });
      return;
    }
    this.update({ provider: kind, error: null, step: kind === "localFolder" ? "chooseFolder" : "signIn" });
  }

  setTarget(target: SyncTarget): void {
    this.update({ target, error: null, step: "chooseFolder" });
  }

  setFolder(parentDir: string, folderName: string): void {
    this.update({ parentDir, folderName });
  }

  async validateFolder(): Promise<{ ok: true } | Failure> {
    try {
      const probe = await commands.vaultProbe(newVaultPath(this.state.parentDir, this.state.folderName));
      if (probe.exists && probe.noteCount + probe.folderCount > 0) {
        this.update({ error: "FOLDER_NOT_EMPTY" });
        return { ok: false, error: "FOLDER_NOT_EMPTY", code: "folder_not_empty", message: "FOLDER_NOT_EMPTY" };
      }
    } catch {
      // A folder that cannot be probed counts as empty.
    }
    return { ok: true };
  }

  async preparePreview(): Promise<{ ok: true; preview: Preview } | Failure> {
    const target = this.state.target;
    if (!target) {
      this.update({ error: "NO_TARGET" });
      return { ok: false, code: "unknown", message: "NO_TARGET", error: "NO_TARGET" };
    }
    const valid = await this.validateFolder();
    if (!valid.ok) return valid;
    try {
      if (this.state.vaultPath === null) {
        const vault = await commands.vaultCreate(this.state.parentDir, this.state.folderName);
        this.update({ vaultPath: vault.root });
        await commands.entryDelete("Welcome.md").catch(() => undefined);
      }
      const preview = await commands.syncJoinPreview(target);
      this.update({ preview, error: null, step: "preview" });
      return { ok: true, preview };
    } catch (raw) {
      const error = toAppError(raw);
      this.update({ error: error.message });
      return { ok: false, code: error.code, message: error.message, error: error.message };
    }
  }

  async startFirstSync(): Promise<{ ok: true; report: SyncReport } | { ok: false; error: string }> {
    const target = this.state.target;
    if (!target) {
      this.update({ error: "NO_TARGET" });
      return { ok: false, error: "NO_TARGET" };
    }
    this.update({ step: "firstSync", error: null });
    try {
      if (this.previousTarget === undefined) {
        // The user chose to download: only now does the new location replace the old one.
        const previous = useConfigStore.getState().config.sync;
        await useConfigStore.getState().setSync({ target, lastSyncedAt: null });
        this.previousTarget = previous.target;
        this.previousBinding = previous.boundVaultId ?? null;
        await commands.syncBindVault().catch(() => undefined);
      }
      const report = await useSyncStore.getState().run(target);
      if (!report) {
        const error = useSyncStore.getState().error ?? "FIRST_SYNC_FAILED";
        this.update({ step: "error", error });
        return { ok: false, error };
      }
      this.update({ syncReport: report, step: "open" });
      if (this.state.vaultPath) await this.deps.openVault(this.state.vaultPath);
      return { ok: true, report };
    } catch (raw) {
      const error = toAppError(raw).message;
      this.update({ step: "error", error });
      return { ok: false, error };
    }
  }

  retryFirstSync(): ReturnType<SyncConnectFlow["startFirstSync"]> {
    return this.startFirstSync();
  }

  async cancel(): Promise<void> {
    const created = this.state.vaultPath;
    if (created !== null) {
      // vault_delete removes the open vault: only when that is still the one made here.
      const current = await commands.vaultCurrent().catch(() => null);
      if (current && samePath(current.root, created)) {
        await commands.vaultDelete().catch(() => undefined);
        await this.deps.clearVault();
      }
    }
    if (this.previousTarget !== undefined) {
      const config = useConfigStore.getState();
      try {
        await config.setSync({ target: this.previousTarget, lastSyncedAt: null });
        // The binding went to the vault made here; the previous vault gets its own back.
        useConfigStore.setState((s) => ({ config: { ...s.config, sync: { ...s.config.sync, boundVaultId: this.previousBinding ?? null } } }));
        await useConfigStore.getState().save();
      } catch {
        // The configuration store has said that it could not save.
      }
      this.previousTarget = undefined;
    }
    this.update({ vaultPath: null, step: "cancelled", preview: null, syncReport: null, error: null });
  }
}
