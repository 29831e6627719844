import type { OtpPurpose } from "../stores/cloudStore";

// The steps of the cloud sign-in form and the rules that move between them, apart from React.

export type SignInStep = "email" | "otp" | "login" | "setup_keys" | "reset";

export const OTP_LENGTH = 6;

/** What a code field keeps of typed or pasted text: its digits, at most six. */
export const otpDigits = (text: string): string => text.replace(/[^0-9]/g, "").slice(0, OTP_LENGTH);

/** An address the form may send a code to: trimmed, with an "@". */
export const usableEmail = (text: string): string | null => (text.trim().includes("@") ? text.trim() : null);

/** The step after a verified code: a reset goes on to the new password, an active account signs in, any other sets up its keys. */
export function stepAfterVerify(purpose: OtpPurpose, accountState: string): SignInStep {
  if (purpose === "reset") return "reset";
  return accountState === "active" ? "login" : "setup_keys";
}
