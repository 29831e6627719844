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
  cloudExport: vi.fn(),
  cloudSaveRecoveryKey: vi.fn(),
  cloudRequestOtp: vi.fn(),
  cloudVerifyOtp: vi.fn(),
  cloudDeleteAccount: vi.fn(),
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

const toastTexts = () => useInterfaceStore.getState().toasts.map((t) => `${t.title}: ${t.description}`);
const click = (name: string) => act(async () => void fireEvent.click(screen.getByRole("button", { name })));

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

describe("exporting the account", () => {
  it.each([
    ["names where the export was saved", () => core.cloudExport.mockResolvedValue("/home/ana/korvane-account-export.json"), ["Export my data: Data exported to /home/ana/korvane-account-export.json"]],
    ["says nothing when the dialog is cancelled", () => core.cloudExport.mockResolvedValue(null), []],
    ["shows the failure", () => core.cloudExport.mockRejectedValue(new AppError("io_error", "Failed to save account export: Permission denied")), ["Error: Failed to save account export: Permission denied"]],
  ])("%s", async (_, answer, toasts) => {
    core.cloudStatus.mockResolvedValue(status());
    answer();
    await show();
    await click("Export my data");
    expect(core.cloudExport).toHaveBeenCalledOnce();
    expect(toastTexts()).toEqual(toasts);
    expect((screen.getByRole("button", { name: "Export my data" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("is busy while the export runs", async () => {
    core.cloudStatus.mockResolvedValue(status());
    let finish!: (path: string | null) => void;
    core.cloudExport.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    await show();
    await click("Export my data");
    const button = screen.getByRole("button", { name: "Export my data" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await act(async () => finish(null));
    expect(button.disabled).toBe(false);
  });
});

describe("deleting the account", () => {
  async function openDialog() {
    core.cloudStatus.mockResolvedValue(status());
    core.cloudRequestOtp.mockResolvedValue(null);
    core.cloudVerifyOtp.mockResolvedValue({ otp_token: "step-up-token", account_state: "active" });
    await show();
    await click("Delete account");
    expect(core.cloudRequestOtp).toHaveBeenCalledWith("ana@example.org", "stepup");
    const dialog = screen.getByTestId("delete-account-dialog");
    const [code, typed] = [...dialog.querySelectorAll("input")];
    const confirm = screen.getByRole("button", { name: "Permanently delete account" }) as HTMLButtonElement;
    return { dialog, code, typed, confirm };
  }

  it("needs six digits and the account's e-mail typed exactly", async () => {
    const { code, typed, confirm } = await openDialog();
    fireEvent.change(code, { target: { value: "12 34-5a" } });
    expect(code.value).toBe("12345");
    fireEvent.change(typed, { target: { value: "ana@example.org" } });
    expect(confirm.disabled).toBe(true);
    fireEvent.change(code, { target: { value: "123456" } });
    fireEvent.change(typed, { target: { value: "Ana@example.org" } });
    expect(confirm.disabled).toBe(true);
    fireEvent.change(typed, { target: { value: " ana@example.org " } });
    expect(confirm.disabled).toBe(false);
  });

  it("keeps the dialog with what was typed when the code is refused", async () => {
    const { dialog, code, typed } = await openDialog();
    core.cloudVerifyOtp.mockRejectedValue(new AppError("invalid_otp", "Invalid or expired code"));
    fireEvent.change(code, { target: { value: "000000" } });
    fireEvent.change(typed, { target: { value: "ana@example.org" } });
    await click("Permanently delete account");
    expect(core.cloudDeleteAccount).not.toHaveBeenCalled();
    expect(toastTexts()).toEqual(["Error: Invalid or expired code"]);
    expect(dialog.isConnected).toBe(true);
    expect([code.value, typed.value]).toEqual(["000000", "ana@example.org"]);
    expect(screen.getByTestId("account-view")).toBeTruthy();
  });

  it("deletes with the step-up token, reloads the configuration and shows the sign-in form", async () => {
    const { code, typed } = await openDialog();
    core.cloudStatus.mockResolvedValue(signedOut);
    core.appConfigLoad.mockRejectedValue(new Error("not needed here"));
    fireEvent.change(code, { target: { value: "654321" } });
    fireEvent.change(typed, { target: { value: "ana@example.org" } });
    await click("Permanently delete account");
    expect(core.cloudVerifyOtp).toHaveBeenCalledWith("ana@example.org", "654321", "stepup");
    expect(core.cloudDeleteAccount).toHaveBeenCalledWith("step-up-token");
    expect(screen.getByTestId("cloud-sign-in")).toBeTruthy();
    expect(screen.queryByTestId("delete-account-dialog")).toBeNull();
    expect(useCloudStore.getState()).toMatchObject({ status: signedOut, members: [], sessions: [] });
    // The cloud sync target may be gone with the account: the configuration is read again.
    expect(core.appConfigLoad).toHaveBeenCalledOnce();
    expect(toastTexts()).toContain("Delete account: Done");
  });

  it("can be closed when the code request failed", async () => {
    core.cloudStatus.mockResolvedValue(status());
    core.cloudRequestOtp.mockRejectedValue(new AppError("rate_limited", "Too many requests"));
    await show();
    await click("Delete account");
    expect(useCloudStore.getState().error).toBe("Too many requests");
    expect(toastTexts()).toEqual([]);
    await click("Cancel");
    expect(screen.queryByTestId("delete-account-dialog")).toBeNull();
  });
});

describe("saving the recovery key to a file", () => {
  it.each([
    ["names the file and ticks the confirmation", () => core.cloudSaveRecoveryKey.mockResolvedValue("/home/ana/korvane-recovery-key.txt"), ["Save as .txt: Recovery Key saved to /home/ana/korvane-recovery-key.txt"], true],
    ["does nothing when the dialog is cancelled", () => core.cloudSaveRecoveryKey.mockResolvedValue(null), [], false],
    ["shows the failure and leaves the box unticked", () => core.cloudSaveRecoveryKey.mockRejectedValue(new AppError("io_error", "Failed to save recovery key: No space left on device")), ["Error: Failed to save recovery key: No space left on device"], false],
  ])("%s", async (_, answer, toasts, ticked) => {
    core.cloudStatus.mockResolvedValue(status());
    useCloudStore.setState({ pendingRecoveryKey: "KEY-TEXT" });
    answer();
    await show();
    await click("Save as .txt");
    expect(core.cloudSaveRecoveryKey).toHaveBeenCalledWith("KEY-TEXT");
    expect(toastTexts()).toEqual(toasts);
    expect((screen.getByRole("checkbox", { name: "I have saved my Recovery Key" }) as HTMLInputElement).checked).toBe(ticked);
    expect((screen.getByRole("button", { name: "Done" }) as HTMLButtonElement).disabled).toBe(!ticked);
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
