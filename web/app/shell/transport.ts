// What a host transport offers the shell module. Exactly one transport is chosen when the page
// starts; everything above this file is the same for the window host and the loopback bridge.

export interface HostEvent {
  event: string;
  payload: unknown;
}

export type HostEventSink = (message: HostEvent) => void;

export type RawBody = Uint8Array | ArrayBuffer | Blob;

export interface Transport {
  readonly kind: "webkit" | "http";
  /** Sends one command with JSON arguments; resolves with the host's reply envelope as text. */
  call(cmd: string, args: unknown): Promise<string>;
  /** Sends one command with a raw byte body and request headers; resolves with the envelope text. */
  callRaw(cmd: string, body: RawBody, headers: Record<string, string>): Promise<string>;
  /** The address under which the page loads a file of the open vault. */
  fileSrc(path: string): string;
  /** The absolute path behind an address made by `fileSrc`, or null for any other address. */
  filePath(url: string): string | null;
  /** Starts event delivery to `sink`; resolves once events can arrive. Safe to call repeatedly. */
  connectEvents(sink: HostEventSink): Promise<void>;
}

/** A failed call: the core's {code, message} record, or the shell's plain text. */
export type HostError = { code: string; message: string } | string;

export type Envelope = { ok: true; value: unknown } | { ok: false; error: HostError };

/** Reads the host's reply envelope; a reply that is not one is reported as the shell's text. */
export function decodeEnvelope(text: string): Envelope {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, error: `invalid reply from the host: ${preview(text)}` };
  }
  if (typeof parsed === "object" && parsed !== null && "ok" in parsed) {
    const record = parsed as { ok: unknown; value?: unknown; error?: unknown };
    if (record.ok === true) return { ok: true, value: record.value ?? null };
    if (record.ok === false) return { ok: false, error: hostError(record.error) };
  }
  return { ok: false, error: `invalid reply from the host: ${preview(text)}` };
}

function hostError(error: unknown): HostError {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "code" in error && "message" in error) {
    const { code, message } = error as { code: unknown; message: unknown };
    return { code: String(code), message: String(message) };
  }
  return JSON.stringify(error ?? null);
}

function preview(text: string): string {
  return text.length > 200 ? `${text.slice(0, 200)}…` : text;
}

/** The text form of a failure inside a transport (network error, exception of the bridge). */
export function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/** Decodes the encoded path of a file address, ignoring any query or fragment. */
export function decodePathComponent(encoded: string): string | null {
  const end = encoded.search(/[?#]/);
  try {
    return decodeURIComponent(end < 0 ? encoded : encoded.slice(0, end));
  } catch {
    return null;
  }
}
