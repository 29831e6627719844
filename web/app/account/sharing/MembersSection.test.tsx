import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetCloudStoreForTests, useCloudStore } from "../../stores/cloudStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { cloudStatusFixture } from "../../testing/cloudStatus";
import { MembersSection } from "./MembersSection";

const core = vi.hoisted(() => ({
  members: [] as unknown[],
  calls: [] as [string, ...unknown[]][],
  approve: (() => Promise.resolve(null)) as () => Promise<unknown>,
}));
vi.mock("../../core/commands", () => ({
  commands: {
    cloudMembers: () => Promise.resolve(core.members),
    cloudStatus: () => (core.calls.push(["status"]), Promise.resolve(cloudStatusFixture())),
    cloudApproveGrant: (...args: unknown[]) => (core.calls.push(["approve", ...args]), core.approve()),
    cloudRequestOtp: (...args: unknown[]) => (core.calls.push(["otp", ...args]), Promise.resolve(null)),
    cloudVerifyOtp: (...args: unknown[]) => (core.calls.push(["verify", ...args]), Promise.resolve({ otp_token: "tok" })),
    cloudRemoveMember: (...args: unknown[]) => (core.calls.push(["remove", ...args]), Promise.resolve(null)),
  },
}));

const longFingerprint = "abcde-12345:fghij 67890 klmno 13579 zzzzz";
const member = (email: string, role: string, status: string, fingerprint = "") => ({
  user_id: `id-${email}`,
  email,
  role,
  status,
  fingerprint,
});

async function mount(role: string) {
  const status = cloudStatusFixture({ email: "owner@x.io", pending_approvals: 1 });
  status.vault = { ...status.vault!, role };
  await act(async () => void (await useCloudStore.getState().fetchMembers()));
  render(<MembersSection status={status} />);
}
const row = (email: string) => document.querySelector(`[data-member="${email}"]`) as HTMLElement;

beforeEach(() => {
  core.calls = [];
  core.approve = () => Promise.resolve(null);
  core.members = [
    member("owner@x.io", "owner", "active"),
    member("new@x.io", "member", "pending", longFingerprint),
    member("moved@x.io", "member", "needs_regrant", "AAAAA"),
    member("old@x.io", "member", "revoked"),
  ];
  resetCloudStoreForTests();
  useInterfaceStore.setState({ confirm: null, toasts: [] });
});

describe("the shared vault's members", () => {
  it("shows the owner its actions by status and a member none", async () => {
    await mount("owner");
    expect(screen.getByText("1 member waiting for approval")).toBeTruthy();
    expect(row("owner@x.io").textContent).toContain("owner@x.io (This device)");
    expect(within(row("owner@x.io")).queryByRole("button", { name: "Remove member" })).toBeNull();
    expect(within(row("new@x.io")).getByText("Pending approval")).toBeTruthy();
    expect(within(row("moved@x.io")).getByText("Needs re-approval")).toBeTruthy();
    expect(within(row("old@x.io")).getByText("Suspended")).toBeTruthy();
    expect(within(row("old@x.io")).queryByRole("button", { name: "Verify safety number" })).toBeNull();
    expect(within(row("old@x.io")).getByRole("button", { name: "Remove member" })).toBeTruthy();

    document.body.innerHTML = "";
    await mount("member");
    expect(screen.queryByRole("button", { name: "Invite member" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove member" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Verify safety number" })).toBeNull();
  });

  it("approves with the fingerprint as listed once the numbers are ticked, and keeps the dialog on refusal", async () => {
    await mount("owner");
    fireEvent.click(within(row("new@x.io")).getByRole("button", { name: "Verify safety number" }));
    expect(screen.getByTestId("safety-number").textContent).toBe("ABCDE 12345 FGHIJ 67890 KLMNO 13579");
    const approve = screen.getByRole("button", { name: "Approve" }) as HTMLButtonElement;
    expect(approve.disabled).toBe(true);

    core.approve = () => Promise.reject({ code: "key_changed", message: "The member's key is not the one you verified." });
    fireEvent.click(screen.getByLabelText("Numbers match"));
    await act(async () => fireEvent.click(approve));
    expect(useInterfaceStore.getState().toasts.at(-1)).toMatchObject({
      title: "Error",
      description: "The member's key is not the one you verified.",
    });
    expect(screen.getByRole("dialog")).toBeTruthy();

    core.approve = () => Promise.resolve(null);
    await act(async () => fireEvent.click(approve));
    expect(core.calls.filter((c) => c[0] === "approve").at(-1)).toEqual(["approve", "id-new@x.io", longFingerprint]);
    expect(core.calls.at(-1)).toEqual(["status"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("offers only removal for a changed key, asks for a code and removes with six digits", async () => {
    await mount("owner");
    fireEvent.click(within(row("moved@x.io")).getByRole("button", { name: "Verify safety number" }));
    expect(screen.getByRole("alert").textContent).toContain("This member's key changed.");
    expect(screen.queryByRole("button", { name: "Approve" })).toBeNull();
    await act(async () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Remove member" })));
    expect(core.calls).toContainEqual(["otp", "owner@x.io", "stepup"]);
    expect(screen.getByText("Remove moved@x.io from shared vault?")).toBeTruthy();

    const field = screen.getByLabelText(/Verification code/) as HTMLInputElement;
    const confirm = within(screen.getByRole("dialog")).getByRole("button", { name: "Remove member" }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "12a34" } });
    expect(field.value).toBe("1234");
    expect(confirm.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "1234567" } });
    expect(field.value).toBe("123456");
    await act(async () => fireEvent.click(confirm));
    expect(core.calls).toContainEqual(["verify", "owner@x.io", "123456", "stepup"]);
    expect(core.calls).toContainEqual(["remove", "id-moved@x.io", "tok"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
