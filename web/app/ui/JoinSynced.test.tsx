import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "../core/appError";
import { useCloudStore } from "../stores/cloudStore";
import { useConfigStore } from "../stores/configStore";
import { resetSyncStoreForTests } from "../stores/syncStore";
import { SyncConnectFlow } from "../sync/connectFlow";
import { JoinSynced } from "./JoinSynced";

// The card over the real connect flow; the core answers from `core`, logging each call.
const core = vi.hoisted(() => ({
  calls: [] as string[],
  preview: { localNotes: 0, remoteNotes: 4, localName: "Korvane", remoteFolders: 0 },
  run: [] as (Error | null)[],
  cloud: null as Record<string, unknown> | null,
}));
vi.mock("../core/commands", () => {
  const log = (name: string) => core.calls.push(name);
  let current: { root: string } | null = null;
  return {
    commands: {
      vaultProbe: async () => (log("vault_probe"), { exists: false, noteCount: 0, folderCount: 0 }),
      vaultCreate: async (parent: string, name: string) => {
        log(`vault_create ${parent}/${name}`);
        current = { root: `${parent}/${name}` };
        return { root: current.root, name, noteCount: 1, folderCount: 0 };
      },
      vaultCurrent: async () => current,
      vaultDelete: async () => (log(`vault_delete ${current?.root}`), (current = null)),
      entryDelete: async () => undefined,
      syncJoinPreview: async () => (log("sync_join_preview"), core.preview),
      syncTargetSet: async () => undefined,
      syncBindVault: async () => undefined,
      syncRun: async () => {
        log("sync_run");
        const failure = core.run.shift();
        if (failure) throw failure;
        return { uploaded: 0, downloaded: 4, deleted: 0, conflicts: [], renames: [], skipped: [] };
      },
      cloudStatus: async () => (log("cloud_status"), core.cloud ?? { signed_in: false, email: null, state: "signed_out", vault: null, pending_approvals: 0, needs_key_setup: false }),
      syncGoogleDriveStartAuth: async () => (log("sync_google_drive_start_auth"), "ann@example.com"),
      syncDropboxFinishAuth: async (code: string) => (log(`sync_dropbox_finish_auth ${code}`), "bo@example.com"),
    },
  };
});

const opened: string[] = [];
let left = 0;
let flow: SyncConnectFlow;

function show(): void {
  render(<JoinSynced flow={flow} onLeave={() => void (left += 1)} onOpenFolder={() => undefined} />);
}
const click = (name: string | RegExp) => act(async () => fireEvent.click(screen.getByRole("button", { name })));

beforeEach(() => {
  Object.assign(core, { calls: [], preview: { localNotes: 0, remoteNotes: 4, localName: "Korvane", remoteFolders: 0 }, run: [], cloud: null });
  opened.length = 0;
  left = 0;
  resetSyncStoreForTests();
  const config = useConfigStore.getState().config;
  useConfigStore.setState({ config: { ...config, sync: { ...config.sync, target: null } } });
  flow = new SyncConnectFlow({ openVault: async (root) => void opened.push(root), clearVault: () => undefined }, "/home/u/Documents", "Korvane");
});

describe("fetching a synced vault from the first-run screen", () => {
  it("signs in to Google Drive, previews a location without folders as one folder, and opens the download", async () => {
    show();
    await click("Google Drive");
    expect(screen.getByText("Complete authorization in the browser window that just opened.")).toBeTruthy();
    await click("Connect with Google Drive");
    expect(screen.getByRole("region", { name: "Choose where to save" })).toBeTruthy();
    await click("Continue");
    expect(screen.getByText("4 notes, 1 folder will be downloaded")).toBeTruthy();
    await click("Download notes");
    expect(opened).toEqual(["/home/u/Documents/Korvane"]);
    expect(core.calls.filter((call) => call !== "cloud_status")).toEqual(["sync_google_drive_start_auth", "vault_probe", "vault_create /home/u/Documents/Korvane", "sync_join_preview", "sync_run"]);
  });

  it("connects Dropbox with a pasted code only once one is typed, trimmed", async () => {
    show();
    await click("Dropbox");
    const connect = () => screen.getByRole("button", { name: "Connect" }) as HTMLButtonElement;
    expect(connect().disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("Paste authorization code here"), { target: { value: " abc " } });
    await click("Connect");
    expect(core.calls.filter((call) => call !== "cloud_status")).toEqual(["sync_dropbox_finish_auth abc"]);
    expect(flow.getState()).toMatchObject({ step: "chooseFolder", target: { kind: "dropbox", email: "bo@example.com" } });
  });

  it("a failed first pass keeps the folder for a retry; going back from there deletes it", async () => {
    core.run = [new AppError("network_error", "The server did not answer"), new AppError("io_error", "disk full")];
    flow.choose("webdav");
    flow.setTarget({ kind: "webdav", url: "https://dav.example.org/k", username: "alice" });
    show();
    await click("Continue");
    await click("Download notes");
    expect(screen.getByRole("alert").textContent).toBe("Could not reach the server. Check your connection. The server did not answer");
    await click("Try again");
    expect(screen.getByRole("region", { name: "Get my notes from…" })).toBeTruthy();
    await click(/Back$/);
    expect(core.calls.filter((call) => call.startsWith("vault_"))).toEqual(["vault_probe", "vault_create /home/u/Documents/Korvane", "vault_delete /home/u/Documents/Korvane"]);
    expect(left).toBe(1);
    expect(opened).toEqual([]);
  });

  it("Korvane Cloud asks a signed-out device to sign in and takes a signed-in one straight to the folder", async () => {
    show();
    await click(/^Korvane Cloud/);
    expect(screen.getByRole("heading", { name: "Sign in to Korvane Cloud" })).toBeTruthy();
    expect(flow.getState().step).toBe("signIn");
    flow.reset();

    core.cloud = { signed_in: true, email: "ana@example.org", state: "ready", vault: { id: "v1", name: "Korvane" }, pending_approvals: 0, needs_key_setup: false };
    await act(async () => void (await useCloudStore.getState().refresh()));
    await click(/^Korvane Cloud/);
    expect(flow.getState()).toMatchObject({ step: "chooseFolder", target: { kind: "korvaneCloud", accountEmail: "ana@example.org", vaultId: "v1" } });
  });
});
