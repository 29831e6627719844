// How a failed core call looks to the interface: one error class, its code checks and texts.

export const knownErrorCodes = [
  "no_vault",
  "not_found",
  "outside_vault",
  "invalid_name",
  "io_error",
  "conflict",
  "already_exists",
  "too_large",
  "encoding_error",
  "modified",
  "sync_error",
  "not_configured",
  "validation",
  "auth_required",
  "quota_exceeded",
  "rate_limited",
  "precondition_failed",
  "generation_mismatch",
  "vault_rekeying",
  "mass_delete_blocked",
  "remote_mass_delete_blocked",
  "vault_mismatch",
  "manifest_rollback",
  "update_required",
  "join_choice_required",
  "key_changed",
  "decrypt_failed",
  "invalid_otp",
  "otp_locked",
  "stepup_required",
  "network_error",
  "ipc_timeout",
  "ipc_contract",
  "flush_failed",
  "folder_not_empty",
] as const;

export type KnownErrorCode = (typeof knownErrorCodes)[number];
export type ErrorCode = KnownErrorCode | "unknown";

const known = new Set<string>(knownErrorCodes);

export class AppError extends Error {
  override readonly name = "AppError";
  readonly code: ErrorCode;
  readonly raw: unknown;

  constructor(code: string, message: string, raw?: unknown) {
    super(message);
    this.code = known.has(code) ? (code as KnownErrorCode) : "unknown";
    this.raw = raw;
  }
}

function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined && typeof value === "object" && value !== null) return json;
  } catch {
    // fall through to the plain text form
  }
  return String(value);
}

/** Any failure as an `AppError`: the core's {code, message} keeps its code; the rest is "unknown". */
export function toAppError(value: unknown): AppError {
  if (value instanceof AppError) return value;
  if (typeof value === "object" && value !== null && "code" in value && "message" in value) {
    const { code, message } = value as { code: unknown; message: unknown };
    return new AppError(String(code), String(message), value);
  }
  return new AppError("unknown", textOf(value), value);
}

export function isErrorCode(value: unknown, code: ErrorCode): boolean {
  return value instanceof AppError && value.code === code;
}

export const isNotFound = (value: unknown) => isErrorCode(value, "not_found");
export const isModified = (value: unknown) => isErrorCode(value, "modified");

/** Looks up an interface text by key; answers undefined (or the key) when there is none. */
export type Translate = (key: string) => string | undefined;

/** The text to show the user for any failure. */
export function errorText(value: unknown, translate: Translate = () => undefined): string {
  if (value instanceof AppError) {
    if (value.code === "sync_error" && value.message) return value.message;
    if (value.code !== "unknown") {
      const key = `errors.${value.code}`;
      const text = translate(key);
      if (text && text !== key) return text;
    } else {
      console.warn("[ipc] Unknown error:", value.message);
    }
    return value.message || translate("errors.unknown") || "errors.unknown";
  }
  return textOf(value);
}
