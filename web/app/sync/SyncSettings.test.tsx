import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetCloudStoreForTests } from "../stores/cloudStore";
import { cloudStatusFixture, signedOutFixture } from "../testing/cloudStatus";
import { useConfigStore } from "../stores/configStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { resetSyncStoreForTests, useSyncStore } from "../stores/syncStore";
import { SyncSettings } from "./SyncSettings";

// The stored-password check answers when the test says so, one answer per asked address.
const core = vi.hoisted(() => ({ checks: [] as { user: string; answer: (stored: boolean) => void }[], cloud: null as unknown }));
vi.mock("../core/commands", () => ({
  commands: {
    cloudStatus: async () => core.cloud,
    syncHasCredential: (target: { username: string }) =>
      new Promise<boolean>((resolve) => core.checks.push({ user: target.username, answer: resolve })),
  },
}));

const stored = "••••••••  (stored)";
const passwordField = () => screen.getByLabelText("App password") as HTMLInputElement;

function fillWebdav(username: string): void {
  fireEvent.change(screen.getByLabelText("Server address"), { target: { value: "https://dav.example.org/k" } });
  fireEvent.change(screen.getByLabelText("Account name"), { target: { value: username } });
}

beforeEach(() => {
  core.checks = [];
  core.cloud = null;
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
