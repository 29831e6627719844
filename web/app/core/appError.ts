import { localizeCoreMessage } from "../i18n/coreMessages";
import { currentLanguage, type Language } from "../i18n/translate";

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

// Codes the front end raises itself: their message is for the console, the user reads the title.
const ownCodes = new Set<ErrorCode>(["ipc_timeout", "ipc_contract", "flush_failed", "folder_not_empty"]);

// A message that reads as words (a sentence) rather than a path or a name the core reports.
const isSentence = (text: string) => /\p{L}{2,}\s+\p{L}/u.test(text) && !/^[^\s]*[\/\\][^\s]*$/.test(text);

// The wording of the HTTP client, a server or a parser, which the log keeps and the user is
// spared: the code's own text says what happened.
const rawTexts = [/\bfailed: /, /for url \(/, /returned \d{3}\b/, /line \d+ column \d+/, /utf-8 sequence/i, /recursion limit/, /EOF while/, /\(os error \d+\)/, /[a-z][a-z0-9+.-]*:\/\/\S+\/\S/i];
const isRaw = (text: string) => rawTexts.some((pattern) => pattern.test(text));

/**
 * The text to show the user for any failure: the code's own text as the title, followed by the
 * core's sentence in the interface language when the core gave one it recognises. A core
 * sentence it does not know is shown as it stands in English, and left out in Indonesian (the
 * title says what happened; the log keeps the rest).
 */
export function errorText(value: unknown, translate: Translate = () => undefined, language: Language = currentLanguage()): string {
  if (!(value instanceof AppError)) return textOf(value);
  const key = `errors.${value.code}`;
  const found = value.code === "unknown" ? undefined : translate(key);
  const title = found && found !== key ? found : undefined;
  if (value.code === "unknown") console.warn("[ipc] Unknown error:", value.message);
  const message = value.message.trim();
  if (ownCodes.has(value.code) && title) return title;
  let localized = message ? localizeCoreMessage(message, language) : undefined;
  if (localized && !/[.!?…]$/u.test(localized)) localized += ".";
  let sentence = localized;
  if (!sentence && message && !isRaw(message)) {
    if (!isSentence(message)) sentence = title ? `(${message})` : message;
    else if (language === "en" || !title) sentence = message;
  }
  // A sync failure is told by the core's own sentence; the generic title adds nothing to it.
  if (value.code === "sync_error" && sentence && sentence !== `(${message})`) return sentence;
  if (title && sentence && sentence !== title) return `${title} ${sentence}`;
  return title ?? sentence ?? translate("errors.unknown") ?? "errors.unknown";
}
