import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "../core/appError";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { resetCloudStoreForTests, useCloudStore, type CloudSession } from "../stores/cloudStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { cloudStatusFixture, signedOutFixture } from "../testing/cloudStatus";
import { AccountSettings } from "./AccountSettings";
import { CLIPBOARD_CLEAR_MS, copyRecoveryKey } from "./RecoveryKeyPanel";

const core = vi.hoisted(() => ({
  cloudStatus: vi.fn(),
  cloudSessions: vi.fn(),
  cloudMembers: vi.fn(),
  cloudRevokeSession: vi.fn(),
  cloudLogout: vi.fn(),
  cloudLogoutAll: vi.fn(),
  appConfigLoad: vi.fn(),
}));
vi.mock("../core/commands", () => ({ commands: core }));

const status = cloudStatusFixture;
const signedOut = signedOutFixture;
const session = (id: string, is_current: boolean): CloudSession => ({
  id,
  device_name: `Laptop ${id}`,
  platform: "linux",
  app_version: "1.0.0",
  last_seen_at: 1_765_000_000,
  created_at: 1_764_000_000,
  is_current,
});

async function show(): Promise<void> {
  await act(async () => void render(<><AccountSettings /><ConfirmDialog /></>));
}

beforeEach(() => {
  for (const fn of Object.values(core)) fn.mockReset();
  core.cloudSessions.mockResolvedValue([session("here", true), session("there", false)]);
  core.cloudMembers.mockResolvedValue([{ user_id: "u1", email: "ana@example.org", role: "owner", status: "active", fingerprint: "" }]);
  resetCloudStoreForTests();
  useInterfaceStore.setState({ toasts: [], confirm: null });
});

afterEach(() => vi.useRealTimers());

describe("the Account page", () => {
  it("shows the account with storage, members and sessions when signed in, also while the service is unreachable", async () => {
    core.cloudStatus.mockResolvedValue(status({ state: "offline" }));
    await show();
    expect(screen.getByTestId("account-email").textContent).toBe("ana@example.org");
    expect(screen.getByTestId("account-members").textContent).toContain("ana@example.org (This device)");
    expect(screen.getByText("Storage: 3 MB of 10 MB")).toBeTruthy();
    expect(screen.getByText("30% (3/10)")).toBeTruthy();
    const rows = screen.getByTestId("account-sessions").querySelectorAll("li");
    expect([...rows].map((row) => row.querySelector("button")?.textContent ?? null)).toEqual([null, "Revoke"]);
    expect(rows[0].textContent).toContain("Laptop here (linux)This device");
  });

  it("keeps the last status when a refresh fails", async () => {
    core.cloudStatus.mockResolvedValueOnce(status());
    await show();
    core.cloudStatus.mockRejectedValueOnce(new AppError("network_error", "cloud status failed: timed out"));
    await act(async () => void (await useCloudStore.getState().refresh()));
    expect(useCloudStore.getState().error).toBe("cloud status failed: timed out");
    expect(screen.getByTestId("account-view")).toBeTruthy();
  });

  it("says a failed vault set-up with its code, or \"error\" without one, and retries on request", async () => {
    core.cloudStatus.mockResolvedValue(status({ state: "vault_provision_failed", vault: null, vault_error: "" }));
    await show();
    expect(screen.getByRole("alert").textContent).toContain("Cloud vault setup failed (error).");
    expect(screen.getByText("Storage: 0 B of 1 B")).toBeTruthy();
    core.cloudStatus.mockResolvedValue(status());
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the sign-in form after signing out", async () => {
    core.cloudStatus.mockResolvedValueOnce(status()).mockResolvedValue(signedOut);
    core.appConfigLoad.mockRejectedValue(new Error("not needed here"));
    await show();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Sign out" })));
    expect(core.cloudLogout).toHaveBeenCalledOnce();
    expect(screen.getByTestId("cloud-sign-in")).toBeTruthy();
    expect(useCloudStore.getState()).toMatchObject({ members: [], sessions: [] });
  });

  it("signs this device out everywhere even when the service did not get the request, and says so", async () => {
    core.cloudStatus.mockResolvedValueOnce(status()).mockResolvedValue(signedOut);
    core.cloudLogoutAll.mockRejectedValue(new AppError("network_error", "logout-all failed: connection refused"));
    await show();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Sign out from all devices" })));
    await act(async () => void fireEvent.click(screen.getAllByRole("button", { name: "Sign out from all devices" }).at(-1)!));
    expect(screen.getByRole("dialog").textContent).toContain("logout-all failed: connection refused");
    expect(screen.getByTestId("cloud-sign-in")).toBeTruthy();
  });

  it("revokes another session after the confirmation and reloads the list", async () => {
    core.cloudStatus.mockResolvedValue(status());
    await show();
    core.cloudSessions.mockResolvedValue([session("here", true)]);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Revoke" })));
    expect(screen.getByRole("dialog").textContent).toContain("Revoke this session?");
    await act(async () => void fireEvent.click(screen.getAllByRole("button", { name: "Revoke" }).at(-1)!));
    expect(core.cloudRevokeSession).toHaveBeenCalledWith("there");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTestId("account-sessions").querySelectorAll("li")).toHaveLength(1);
    expect(useInterfaceStore.getState().toasts.map((t) => `${t.title}: ${t.description}`)).toContain("Revoke: Done");
  });

  it("lets a pending recovery key take the whole page until it is confirmed", async () => {
    core.cloudStatus.mockResolvedValue(status());
    useCloudStore.setState({ pendingRecoveryKey: "KEY-TEXT" });
    await show();
    expect(screen.queryByTestId("account-view")).toBeNull();
    expect((screen.getByRole("button", { name: "Done" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "I have saved my Recovery Key" }));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Done" })));
    expect(screen.getByTestId("account-view")).toBeTruthy();
  });
});

describe("copying the recovery key", () => {
  function clipboard(initial = "") {
    let text = initial;
    return {
      writeText: vi.fn(async (value: string) => void (text = value)),
      readText: vi.fn(async () => text),
      get text() {
        return text;
      },
    };
  }

  it.each([
    ["empties the clipboard a minute later when it still holds the key", null, ""],
    ["keeps what was copied in between", "something else", "something else"],
  ])("%s", async (_, between, after) => {
    vi.useFakeTimers();
    const board = clipboard();
    await copyRecoveryKey("KEY-TEXT", board as unknown as Clipboard);
    expect(board.text).toBe("KEY-TEXT");
    if (between !== null) await board.writeText(between);
    await vi.advanceTimersByTimeAsync(CLIPBOARD_CLEAR_MS - 1);
    expect(board.text).toBe(between ?? "KEY-TEXT");
    await vi.advanceTimersByTimeAsync(1);
    expect(board.text).toBe(after);
  });
});
