import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "../core/appError";
import { resetCloudStoreForTests } from "../stores/cloudStore";
import { cloudStatusFixture, signedOutFixture } from "../testing/cloudStatus";
import { useConfigStore } from "../stores/configStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { resetSyncStoreForTests, useSyncStore } from "../stores/syncStore";
import { SyncSettings } from "./SyncSettings";

// The stored-password check answers when the test says so, one answer per asked address.
// The sign-ins answer what the test put in `signIn` (an e-mail, or an error to throw).
const core = vi.hoisted(() => ({
  checks: [] as { user: string; answer: (stored: boolean) => void }[],
  cloud: null as unknown,
  calls: [] as string[],
  signIn: "ann@example.com" as string | Error,
}));
vi.mock("../core/commands", () => {
  const signIn = (name: string) => async () => {
    core.calls.push(name);
    if (core.signIn instanceof Error) throw core.signIn;
    return core.signIn;
  };
  return {
    commands: {
      cloudStatus: async () => core.cloud,
      syncHasCredential: (target: { username: string }) =>
        new Promise<boolean>((resolve) => core.checks.push({ user: target.username, answer: resolve })),
      syncGoogleDriveStartAuth: signIn("sync_google_drive_start_auth"),
      syncDropboxStartAuth: signIn("sync_dropbox_start_auth"),
      syncDropboxFinishAuth: async (code: string) => signIn(`sync_dropbox_finish_auth ${code}`)(),
      syncTargetSet: async (target: { kind: string } | null) => void core.calls.push(`sync_target_set ${target?.kind ?? null}`),
      syncStorageUsage: async () => ({ used: 95 * 1024 ** 3, allocated: 100 * 1024 ** 3 }),
      syncForgetCredential: async () => void core.calls.push("sync_forget_credential"),
      syncTestConnectionWith: async () => {
        throw new AppError("auth_required", refusedText);
      },
    },
  };
});

const refusedText = "PROPFIND https://dav.example.org/k/ returned 401 Unauthorized \u2014 the username or app password is wrong";
const stored = "••••••••  (stored)";
const passwordField = () => screen.getByLabelText("App password") as HTMLInputElement;

function fillWebdav(username: string): void {
  fireEvent.change(screen.getByLabelText("Server address"), { target: { value: "https://dav.example.org/k" } });
  fireEvent.change(screen.getByLabelText("Account name"), { target: { value: username } });
}

beforeEach(() => {
  Object.assign(core, { checks: [], cloud: null, calls: [], signIn: "ann@example.com" });
  useInterfaceStore.setState({ toasts: [] });
  resetCloudStoreForTests();
  resetSyncStoreForTests();
  const config = useConfigStore.getState().config;
  useConfigStore.setState({ config: { ...config, sync: { ...config.sync, target: null } } });
});

describe("the stored-password check of the WebDAV form", () => {
  it("drops a late answer for an account name the user has since changed", async () => {
    render(<SyncSettings />);
    fireEvent.click(screen.getByRole("button", { name: "WebDAV server" }));
    fillWebdav("alice");
    fillWebdav("bob");
    const alice = core.checks.find((c) => c.user === "alice")!;
    const bob = core.checks.find((c) => c.user === "bob")!;
    await act(async () => bob.answer(false));
    await act(async () => alice.answer(true));
    expect(passwordField().placeholder).not.toBe(stored);
    expect(screen.getByText("The password is kept in the system keychain, not in this app’s settings file.")).toBeTruthy();
  });

  it("forgets the flag when another provider is chosen and back, until the address is edited", async () => {
    render(<SyncSettings />);
    fireEvent.click(screen.getByRole("button", { name: "WebDAV server" }));
    fillWebdav("alice");
    await act(async () => core.checks.at(-1)!.answer(true));
    expect(passwordField().placeholder).toBe(stored);

    fireEvent.click(screen.getByRole("button", { name: "A folder on this PC" }));
    fireEvent.click(screen.getByRole("button", { name: "WebDAV server" }));
    expect(passwordField().placeholder).not.toBe(stored);
    const asked = core.checks.length;
    fireEvent.change(screen.getByLabelText("Server address"), { target: { value: "https://dav.example.org/k/" } });
    expect(core.checks.length).toBe(asked + 1);
    await act(async () => core.checks.at(-1)!.answer(true));
    expect(passwordField().placeholder).toBe(stored);
  });
});

describe("saving a WebDAV target", () => {
  it("without a typed or stored password asks for one and saves nothing", async () => {
    render(<SyncSettings />);
    fireEvent.click(screen.getByRole("button", { name: "WebDAV server" }));
    fillWebdav("alice");
    await act(async () => core.checks.at(-1)!.answer(false));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save target" })));
    const toast = useInterfaceStore.getState().toasts.at(-1);
    expect(toast?.description).toBe("Enter the app password for this account: it is needed to save this target.");
    expect(toast?.description).not.toMatch(/without/);
    expect(useConfigStore.getState().config.sync.target).toBeNull();
  });
});

describe("the Korvane Cloud pane", () => {
  const cloudTarget = { kind: "korvaneCloud" as const, accountEmail: "ana@example.org", vaultId: "v1" };
  const showCloudTarget = () => {
    const config = useConfigStore.getState().config;
    useConfigStore.setState({ config: { ...config, sync: { ...config.sync, target: cloudTarget } } });
  };

  it("sends a signed-out user to the Account page", async () => {
    core.cloud = signedOutFixture;
    showCloudTarget();
    await act(async () => void render(<SyncSettings />));
    expect(screen.getByTestId("sync-cloud-pane").textContent).toContain("Sign in in Account settings to use Korvane Cloud");
    fireEvent.click(screen.getByRole("button", { name: "Go to Account" }));
    expect(useInterfaceStore.getState().settingsTab).toBe("account");
  });

  it("shows the signed-in account, with nothing to enable when its vault is already the target", async () => {
    core.cloud = cloudStatusFixture();
    showCloudTarget();
    await act(async () => void render(<SyncSettings />));
    const pane = screen.getByTestId("sync-cloud-pane");
    expect(pane.textContent).toContain("ana@example.org");
    expect(screen.queryByRole("button", { name: "Enable Korvane Cloud" })).toBeNull();
  });
});

describe("a WebDAV server that refuses the account", () => {
  it("is told in the core's words, not as a lost sign-in", async () => {
    render(<SyncSettings />);
    fireEvent.click(screen.getByRole("button", { name: "WebDAV server" }));
    fillWebdav("alice");
    await act(async () => core.checks.at(-1)!.answer(false));
    fireEvent.change(passwordField(), { target: { value: "wrong" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Test connection" })));
    expect(screen.getByTestId("sync-test-result").textContent).toBe(refusedText);
    expect(lastToast()).toMatchObject({ title: "Connection test failed", description: refusedText });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save target" })));
    expect(lastToast()).toMatchObject({ title: "Could not save the sync target", description: refusedText });
  });

  it("after a pass, says the server refused the account", async () => {
    const config = useConfigStore.getState().config;
    useConfigStore.setState({
      config: { ...config, sync: { ...config.sync, target: { kind: "webdav", url: "https://dav.example.org/k", username: "alice" } } },
    });
    useSyncStore.setState({ phase: "error", error: "Sign-in required to perform this action.", errorCode: "auth_required" });
    await act(async () => void render(<SyncSettings />));
    expect(screen.getByTestId("sync-error").textContent).toBe("The server refused the user name or password.");
  });
});

describe("the last sync failure", () => {
  it.each([
    ["auth_required", "Session expired. Please sign in again in Account settings."],
    ["vault_rekeying", "The vault owner is rotating keys; please try again shortly."],
    ["io_error", "The disk went away"],
  ])("%s reads %j", async (code, text) => {
    useSyncStore.setState({ phase: "error", error: "The disk went away", errorCode: code });
    await act(async () => void render(<SyncSettings />));
    expect(screen.getByTestId("sync-error").textContent).toBe(text);
  });
});

const lastToast = () => useInterfaceStore.getState().toasts.at(-1);

describe("signing in to Google Drive and Dropbox", () => {
  it("keeps the account as the target and shows it connected with its storage, until disconnected", async () => {
    render(<SyncSettings />);
    fireEvent.click(screen.getByRole("button", { name: "Google Drive" }));
    expect(screen.queryByRole("button", { name: "Save target" })).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in with Google" })));
    expect(core.calls).toEqual(["sync_google_drive_start_auth", "sync_target_set googleDrive"]);
    expect(useConfigStore.getState().config.sync.target).toEqual({ kind: "googleDrive", email: "ann@example.com" });
    expect(lastToast()).toMatchObject({ title: "Google Drive connected", description: "Notes will sync to Google Drive (ann@example.com)." });
    expect(screen.getByText("Connected Google account:")).toBeTruthy();
    expect(await screen.findByText("95 GB of 100 GB used (95%)")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toMatch(/^Your Google Drive is almost full/);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Disconnect Google account" })));
    expect(core.calls.slice(2)).toEqual(["sync_target_set null", "sync_forget_credential"]);
    expect(screen.getByText("Sync is off")).toBeTruthy();
  });

  it.each([
    ["Google Drive", "Sign in with Google", new AppError("not_configured", "Set clientId in google-drive.json"), "Could not connect Google Drive", "Google Drive is not configured in this build"],
    ["Dropbox", "Sign in with Dropbox", new AppError("not_configured", "Put appKey in dropbox.json"), "Could not connect Dropbox", "Dropbox is not configured in this build"],
    ["Dropbox", "Sign in with Dropbox", new AppError("sync_error", "Dropbox sign-in timed out. Please try again."), "Could not connect Dropbox", "Dropbox sign-in timed out. Please try again."],
  ])("a failed %s sign-in says why and saves nothing", async (provider, button, error, title, description) => {
    core.signIn = error;
    render(<SyncSettings />);
    fireEvent.click(screen.getByRole("button", { name: provider }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: button })));
    expect(lastToast()).toMatchObject({ title, description, variant: "danger" });
    // A build without the service's app says so once, without pointing to a browser.
    const notConfigured = (error as AppError).code === "not_configured";
    expect(useInterfaceStore.getState().toasts.map((toast) => toast.description)).toEqual(
      notConfigured ? [description] : ["Complete authorization in the browser window that just opened.", description],
    );
    expect(useConfigStore.getState().config.sync.target).toBeNull();
    expect((screen.getByRole("button", { name: button }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("connects Dropbox with a pasted code, trimmed, and empties the field after a failure too", async () => {
    render(<SyncSettings />);
    fireEvent.click(screen.getByRole("button", { name: "Dropbox" }));
    const field = () => screen.getByLabelText("Authorization code or access token") as HTMLInputElement;
    core.signIn = new AppError("sync_error", "That code was already used, or the connection was restarted. Click Connect Dropbox again to get a new code.");
    fireEvent.change(field(), { target: { value: "  old-code " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Connect with manual code" })));
    expect(field().value).toBe("");
    expect(lastToast()).toMatchObject({ title: "Could not connect Dropbox", variant: "danger" });

    core.signIn = "bo@example.com";
    fireEvent.change(field(), { target: { value: " new-code\n" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Connect with manual code" })));
    expect(core.calls).toEqual(["sync_dropbox_finish_auth old-code", "sync_dropbox_finish_auth new-code", "sync_target_set dropbox"]);
    expect(useConfigStore.getState().config.sync.target).toEqual({ kind: "dropbox", email: "bo@example.com" });
    expect(screen.getByText("Connected Dropbox account:")).toBeTruthy();
  });
});
