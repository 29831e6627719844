import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "../core/appError";
import type { SyncTarget } from "../core/appConfig";
import { useConfigStore } from "../stores/configStore";
import { resetSyncStoreForTests } from "../stores/syncStore";
import { buildSyncTarget, connectDropboxWithCode, newVaultPath, SyncConnectFlow } from "./connectFlow";

// A small core: the probe, vault creation and deletion, the target, the binding and the pass,
// logging every call in order.
const core = vi.hoisted(() => ({
  calls: [] as string[],
  probe: { exists: false, noteCount: 0, folderCount: 0 },
  current: null as null | { root: string },
  previewFails: false,
  runFails: false,
  bound: null as string | null,
}));
vi.mock("../core/commands", () => {
  const log = (name: string) => core.calls.push(name);
  return {
    commands: {
      vaultProbe: async () => (log("vault_probe"), core.probe),
      vaultCreate: async (parent: string, name: string) => {
        log("vault_create");
        const root = `${parent.replace(/\/+$/, "")}/${name}`;
        core.current = { root };
        return { root, name, noteCount: 1, folderCount: 0 };
      },
      vaultCurrent: async () => core.current,
      vaultDelete: async () => (log(`vault_delete ${core.current?.root}`), (core.current = null)),
      entryDelete: async (rel: string) => void log(`entry_delete ${rel}`),
      syncJoinPreview: async () => {
        log("sync_join_preview");
        if (core.previewFails) throw new AppError("io_error", "offline");
        return { localNotes: 0, remoteNotes: 4, localName: "Korvane", remoteFolders: 0 };
      },
      syncTargetSet: async (target: SyncTarget | null) => void log(`sync_target_set ${target ? target.kind : "null"}`),
      syncBindVault: async () => void log("sync_bind_vault"),
      syncRun: async () => {
        log("sync_run");
        if (core.runFails) throw new AppError("io_error", "The folder went away");
        return { uploaded: 0, downloaded: 4, deleted: 0, conflicts: [], renames: [], skipped: [] };
      },
      syncTestConnection: async () => (log("sync_test_connection"), true),
      syncTestConnectionWith: async (_t: SyncTarget, secret: string) => (log(`sync_test_connection_with ${secret}`), true),
      syncSetCredential: async (_t: SyncTarget, secret: string) => void log(`sync_set_credential ${secret}`),
      syncGoogleDriveStartAuth: async () => (log("sync_google_drive_start_auth"), "ann@example.com"),
      syncDropboxStartAuth: async () => (log("sync_dropbox_start_auth"), "bo@example.com"),
      syncDropboxFinishAuth: async (code: string) => {
        log(`sync_dropbox_finish_auth ${code}`);
        if (code === "used") throw new AppError("sync_error", "That code was already used");
        return "bo@example.com";
      },
      appConfigSave: async (config: { sync: { boundVaultId: string | null } }) => {
        log("app_config_save");
        core.bound = config.sync.boundVaultId;
      },
    },
  };
});

const previous: SyncTarget = { kind: "webdav", url: "https://dav.example.org/k", username: "alice" };
const wanted: SyncTarget = { kind: "localFolder", path: "/srv/shared" };
const opened: string[] = [];

function flow(): SyncConnectFlow {
  const f = new SyncConnectFlow({ openVault: async (root) => void opened.push(root), clearVault: () => undefined }, "/home/u/Notes/", "Korvane");
  f.choose("localFolder");
  f.setTarget(wanted);
  return f;
}

beforeEach(() => {
  Object.assign(core, { calls: [], probe: { exists: false, noteCount: 0, folderCount: 0 }, current: null, previewFails: false, runFails: false, bound: null });
  opened.length = 0;
  resetSyncStoreForTests();
  const config = useConfigStore.getState().config;
  useConfigStore.setState({ config: { ...config, sync: { ...config.sync, target: previous, boundVaultId: "vault-A" } } });
});

describe("the connect flow", () => {
  it("stops at a folder that already holds notes, creating nothing", async () => {
    core.probe = { exists: true, noteCount: 2, folderCount: 0 };
    const f = flow();
    expect(await f.preparePreview()).toMatchObject({ ok: false, code: "folder_not_empty" });
    expect(f.getState()).toMatchObject({ step: "chooseFolder", error: "FOLDER_NOT_EMPTY" });
    expect(core.calls).toEqual(["vault_probe"]);
  });

  it("previews without touching the configured target, and a second try reuses its folder", async () => {
    core.previewFails = true;
    const f = flow();
    expect(await f.preparePreview()).toMatchObject({ ok: false, message: "offline" });
    expect(f.getState()).toMatchObject({ step: "chooseFolder", vaultPath: "/home/u/Notes/Korvane" });
    core.previewFails = false;
    expect(await f.preparePreview()).toMatchObject({ ok: true, preview: { remoteNotes: 4 } });
    expect(f.getState().step).toBe("preview");
    expect(core.calls).toEqual(["vault_probe", "vault_create", "entry_delete Welcome.md", "sync_join_preview", "vault_probe", "sync_join_preview"]);
    expect(useConfigStore.getState().config.sync.target).toEqual(previous);
  });

  it("cancelling before the download deletes the folder it made and leaves the target alone", async () => {
    const f = flow();
    await f.preparePreview();
    core.calls = [];
    await f.cancel();
    expect(core.calls).toEqual(["vault_delete /home/u/Notes/Korvane"]);
    expect(f.getState()).toMatchObject({ step: "cancelled", vaultPath: null });
    expect(useConfigStore.getState().config.sync.target).toEqual(previous);
  });

  it("the download sets and binds the target, syncs, and opens the new vault", async () => {
    const f = flow();
    await f.preparePreview();
    core.calls = [];
    expect(await f.startFirstSync()).toMatchObject({ ok: true, report: { downloaded: 4 } });
    expect(core.calls).toEqual(["sync_target_set localFolder", "sync_bind_vault", "sync_run"]);
    expect(f.getState().step).toBe("open");
    expect(opened).toEqual(["/home/u/Notes/Korvane"]);
  });

  it("cancelling after a failed download restores the previous target and binding, and deletes only its own vault", async () => {
    core.runFails = true;
    const f = flow();
    await f.preparePreview();
    expect(await f.startFirstSync()).toMatchObject({ ok: false });
    expect(f.getState()).toMatchObject({ step: "error" });
    // The user opened another vault meanwhile: that one is not deleted.
    core.current = { root: "/home/u/Other" };
    core.calls = [];
    await f.cancel();
    expect(core.calls).toEqual(["sync_target_set webdav", "app_config_save"]);
    expect(useConfigStore.getState().config.sync.target).toEqual(previous);
    expect(core.bound).toBe("vault-A");
  });
});

describe("building a target", () => {
  it.each([
    ["webdav", { url: "https://dav.example.org", username: "" }, "WEBDAV_REQUIRED_FIELDS"],
    ["webdav", { url: "not a url", username: "a" }, "INVALID_URL"],
    ["webdav", { url: "https://a:b@dav.example.org", username: "a" }, "USERINFO_FORBIDDEN"],
    ["webdav", { url: "http://192.168.1.5/dav", username: "a" }, "INSECURE_HTTP"],
    ["localFolder", { path: "  " }, "FOLDER_REQUIRED"],
  ] as const)("%s with %j fails with %s and calls nothing", async (kind, fields, message) => {
    await expect(buildSyncTarget(kind, fields)).rejects.toThrow(message);
    expect(core.calls).toEqual([]);
  });

  it("tests a typed WebDAV password before keeping it; without one it tests the stored one", async () => {
    const target = await buildSyncTarget("webdav", { url: " http://192.168.1.5/dav ", username: " alice ", password: "pw", allowInsecureHttp: true });
    expect(target).toEqual({ kind: "webdav", url: "http://192.168.1.5/dav", username: "alice" });
    await buildSyncTarget("webdav", { url: "http://localhost:8080/dav", username: "alice" });
    expect(core.calls).toEqual(["sync_test_connection_with pw", "sync_set_credential pw", "sync_test_connection"]);
  });

  it("signs in to Google Drive and Dropbox through the core and takes the account it answers", async () => {
    expect(await buildSyncTarget("googleDrive", {})).toEqual({ kind: "googleDrive", email: "ann@example.com" });
    expect(await buildSyncTarget("dropbox", {})).toEqual({ kind: "dropbox", email: "bo@example.com" });
    expect(await connectDropboxWithCode("  abc\n")).toEqual({ kind: "dropbox", email: "bo@example.com" });
    await expect(connectDropboxWithCode("used")).rejects.toThrow("That code was already used");
    expect(core.calls).toEqual(["sync_google_drive_start_auth", "sync_dropbox_start_auth", "sync_dropbox_finish_auth abc", "sync_dropbox_finish_auth used"]);
  });

  it.each([
    ["/home/u/Notes/", "Korvane", "/home/u/Notes/Korvane"],
    ["C:\\Users\\u\\", "Korvane", "C:/Users/u/Korvane"],
    ["", "Korvane", "Korvane"],
  ])("the new vault of %s and %s is %s", (parent, name, path) => {
    expect(newVaultPath(parent, name)).toBe(path);
  });
});
