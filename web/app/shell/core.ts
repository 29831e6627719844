import { httpTransport, type HttpWindow } from "./http";
import { decodeEnvelope, type RawBody, type Transport } from "./transport";
import { hasWebKitHost, webkitTransport, type WebKitWindow } from "./webkit";

// The page's one way to the host. The transport is chosen once, on first use: the window host
// when its message handler exists, else the loopback bridge.

let current: Transport | null = null;

export function chooseTransport(win: Window): Transport {
  return hasWebKitHost(win)
    ? webkitTransport(win as unknown as WebKitWindow)
    : httpTransport(win as unknown as HttpWindow);
}

export function transport(): Transport {
  current ??= chooseTransport(window);
  return current;
}

/** Replaces the transport (tests, or a page that wants to pick it before first use). */
export function setTransport(next: Transport | null): void {
  current = next;
}

/**
 * Calls a command with JSON arguments. Resolves with the command's value; rejects with the core's
 * {code, message} record or with the shell's plain text.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return unwrap<T>(await transport().call(cmd, args));
}

/** Calls a command that takes a raw byte body (`attachment_save`) with request headers. */
export async function invokeBinary<T = unknown>(
  cmd: string,
  body: RawBody,
  headers: Record<string, string> = {},
): Promise<T> {
  return unwrap<T>(await transport().callRaw(cmd, body, headers));
}

function unwrap<T>(text: string): T {
  const envelope = decodeEnvelope(text);
  if (!envelope.ok) throw envelope.error;
  return envelope.value as T;
}

/** The address under which the page shows a file of the open vault, by its absolute path. */
export function convertFileSrc(path: string): string {
  return transport().fileSrc(path);
}

/** The absolute path behind an address made by `convertFileSrc`, or null for other addresses. */
export function fileSrcToPath(url: string): string | null {
  return transport().filePath(url);
}
