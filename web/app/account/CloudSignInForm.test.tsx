import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "../core/appError";
import { resetCloudStoreForTests } from "../stores/cloudStore";
import { cloudStatusFixture } from "../testing/cloudStatus";
import { useInterfaceStore } from "../stores/interfaceStore";
import { CloudSignInForm } from "./CloudSignInForm";

// The sign-in form against a stand-in of the cloud commands: each test says what the core answers.
const core = vi.hoisted(() => ({
  cloudStatus: vi.fn(),
  cloudRequestOtp: vi.fn(),
  cloudVerifyOtp: vi.fn(),
  cloudLogin: vi.fn(),
  cloudRegister: vi.fn(),
  cloudSetupKeys: vi.fn(),
  cloudResetPassword: vi.fn(),
}));
vi.mock("../core/commands", () => ({ commands: core }));

const signedIn = cloudStatusFixture();
const verification = (account_state: string, extra: Record<string, string> = {}) => ({ otp_token: "otp-1", account_state, ...extra });

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });
const click = (name: string) => act(async () => void fireEvent.click(button(name)));
const step = () => screen.getByTestId("cloud-sign-in").getAttribute("data-step");
const toasts = () => useInterfaceStore.getState().toasts.map((t) => `${t.title}: ${t.description}`);

async function toCode(email = "ana@example.org"): Promise<void> {
  type("Email", email);
  await click("Send code");
  expect(step()).toBe("otp");
}

async function verifyCode(code = "246810"): Promise<void> {
  type("Verification code", code);
  await click("Verify code");
}

beforeEach(() => {
  for (const fn of Object.values(core)) fn.mockReset();
  core.cloudRequestOtp.mockResolvedValue(null);
  core.cloudStatus.mockResolvedValue(signedIn);
  resetCloudStoreForTests();
  useInterfaceStore.setState({ toasts: [] });
});

describe("the cloud sign-in form", () => {
  it("signs an active account in: address, code, password", async () => {
    const onSuccess = vi.fn();
    core.cloudVerifyOtp.mockResolvedValue(verification("active", { user_id: "u1" }));
    core.cloudLogin.mockResolvedValue(null);
    render(<CloudSignInForm onSuccess={onSuccess} />);

    await toCode("  ana@example.org ");
    expect(core.cloudRequestOtp).toHaveBeenCalledWith("ana@example.org", "login");
    expect(toasts()).toContain("Send code: We sent a 6-digit code to ana@example.org");
    await verifyCode();
    expect(core.cloudVerifyOtp).toHaveBeenCalledWith("ana@example.org", "246810", "login");
    expect(step()).toBe("login");

    type("Password", "correct horse");
    await click("Sign in");
    expect(core.cloudLogin).toHaveBeenCalledWith("ana@example.org", "correct horse");
    expect(core.cloudStatus).toHaveBeenCalled();
    expect(onSuccess).toHaveBeenCalledOnce();
    expect(step()).toBe("email");
  });

  it("keeps the code step on a wrong code and empties the password after a refused sign-in", async () => {
    core.cloudVerifyOtp.mockRejectedValueOnce(new AppError("invalid_otp", "The code is not valid"));
    core.cloudVerifyOtp.mockResolvedValueOnce(verification("active"));
    core.cloudLogin.mockRejectedValue(new AppError("auth_required", "Wrong e-mail address or password"));
    render(<CloudSignInForm />);
    await toCode();

    await verifyCode("111111");
    expect(step()).toBe("otp");
    expect(toasts()).toContain("Error: The code is not valid");

    await verifyCode();
    type("Password", "not it");
    await click("Sign in");
    expect(step()).toBe("login");
    expect(field("Password").value).toBe("");
    expect(toasts()).toContain("Error: Wrong e-mail address or password");
  });

  it("keeps only six digits in the code field and verifies nothing shorter", async () => {
    render(<CloudSignInForm />);
    await toCode();
    type("Verification code", "12a-3 4b5");
    expect(field("Verification code").value).toBe("12345");
    expect(button("Verify code").disabled).toBe(true);
    fireEvent.keyDown(field("Verification code"), { key: "Enter" });
    type("Verification code", "123 456 789");
    expect(field("Verification code").value).toBe("123456");
    expect(core.cloudVerifyOtp).not.toHaveBeenCalled();
  });

  it("never sends a code to an address without @", async () => {
    render(<CloudSignInForm />);
    type("Email", "ana.example.org");
    expect(button("Send code").disabled).toBe(true);
    await act(async () => void fireEvent.keyDown(field("Email"), { key: "Enter" }));
    expect(toasts()).toContain("Error: Invalid email address");
    expect(core.cloudRequestOtp).not.toHaveBeenCalled();
    expect(step()).toBe("email");
  });

  it.each([
    ["new", "cloudRegister", ["otp-1", "Secret pass 1!"]],
    ["web_only", "cloudSetupKeys", ["otp-1", "Secret pass 1!", "u-web"]],
  ] as const)("sets up the keys of a %s account and shows the recovery key once", async (state, command, args) => {
    core.cloudVerifyOtp.mockResolvedValue(verification(state, { user_id: "u-web" }));
    core[command].mockResolvedValue("ABCD-1234");
    const onSuccess = vi.fn();
    render(<CloudSignInForm onSuccess={onSuccess} />);
    await toCode();
    await verifyCode();
    expect(step()).toBe("setup_keys");

    type("Create password", "Secret pass 1!");
    type("Confirm password", "Secret pass 1");
    expect(screen.getByText("Passwords do not match")).toBeTruthy();
    type("Confirm password", "Secret pass 1!");
    expect(screen.getByTestId("password-strength").textContent).toContain("Password strength: Strong");
    expect(button("Continue").disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "I agree to the Terms of Service (Terms of Service)" }));
    expect(button("Continue").disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "I agree to the Privacy Policy (Privacy Policy)" }));
    await click("Continue");

    expect(core[command]).toHaveBeenCalledWith(...args);
    expect(screen.getByTestId("recovery-key").textContent).toBe("ABCD-1234");
    expect(button("Done").disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "I have saved my Recovery Key" }));
    await click("Done");
    expect(onSuccess).toHaveBeenCalledOnce();
    expect(screen.queryByTestId("recovery-key-panel")).toBeNull();
  });

  it("resets a forgotten password with the reset code's account, through a resent code", async () => {
    core.cloudVerifyOtp.mockResolvedValueOnce(verification("active", { user_id: "u-login" }));
    core.cloudVerifyOtp.mockResolvedValueOnce(verification("active", { otp_token: "otp-reset", user_id: "u-ana", wrapped_sk_recovery: "wrapped" }));
    core.cloudResetPassword.mockResolvedValue("NEW-KEY");
    render(<CloudSignInForm />);
    await toCode();
    await verifyCode();

    await click("Forgot password?");
    expect(core.cloudRequestOtp).toHaveBeenLastCalledWith("ana@example.org", "reset");
    expect(step()).toBe("otp");
    await click("Resend code");
    expect(core.cloudRequestOtp).toHaveBeenCalledTimes(3);
    expect(core.cloudRequestOtp).toHaveBeenLastCalledWith("ana@example.org", "reset");
    await verifyCode();
    expect(core.cloudVerifyOtp).toHaveBeenLastCalledWith("ana@example.org", "246810", "reset");
    expect(step()).toBe("reset");

    type("Create password", "short");
    type("Confirm password", "short");
    expect(screen.getByText("At least 10 characters required")).toBeTruthy();
    expect(button("Reset password").disabled).toBe(true);
    type("Create password", "a new long one");
    type("Confirm password", "a new long one");
    // Without the key the screen says what the reset costs before it is made; with one it does not.
    const warning = /other devices and any new device will lose access to your synced notes/;
    expect(screen.getByRole("alert").textContent).toMatch(warning);
    type("Recovery Key (optional)", "ABCD-EF01");
    expect(screen.queryByText(warning)).toBeNull();
    type("Recovery Key (optional)", "   ");
    expect(screen.getByRole("alert").textContent).toMatch(warning);
    await click("Reset password");
    expect(core.cloudResetPassword).toHaveBeenCalledWith("otp-reset", "a new long one", null, "wrapped", "u-ana");
    expect(toasts()).toContain("Reset password: Done");
    expect(screen.getByTestId("recovery-key").textContent).toBe("NEW-KEY");
  });
});
