import type { RawBody } from "../shell";
import { invoke, invokeBinary } from "../shell";
import { AppError, toAppError } from "./appError";
import type { z } from "./zod";

// The command client: every core call of the front end goes through `call` (JSON arguments) or
// `callRaw` (a byte body). A reply is checked against the record the caller expects; every
// failure leaves as an `AppError`.

export interface CallOptions {
  /** A limit above 0 fails the call with "ipc_timeout" when the core has not answered by then. */
  timeoutMs?: number;
}

export async function call<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
  expected?: z.ZodType<T>,
  options: CallOptions = {},
): Promise<T> {
  try {
    const reply = await withTimeout(command, invoke<unknown>(command, args ?? {}), options.timeoutMs ?? 0);
    return check(command, reply, expected);
  } catch (error) {
    throw toAppError(error);
  }
}

/** A call whose body is raw bytes with request headers (`attachment_save`); never time-limited. */
export async function callRaw<T = unknown>(
  command: string,
  body: RawBody,
  headers: Record<string, string>,
  expected?: z.ZodType<T>,
): Promise<T> {
  try {
    return check(command, await invokeBinary<unknown>(command, body, headers), expected);
  } catch (error) {
    throw toAppError(error);
  }
}

function withTimeout<T>(command: string, pending: Promise<T>, timeoutMs: number): Promise<T> {
  if (!(timeoutMs > 0)) return pending;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(
      () => reject(new AppError("ipc_timeout", `${command} did not answer within ${Math.round(timeoutMs / 1000)} s`)),
      timeoutMs,
    );
  });
  // The core's work goes on; its late answer is dropped with the race.
  return Promise.race([pending, limit]).finally(() => clearTimeout(timer));
}

function check<T>(command: string, reply: unknown, expected?: z.ZodType<T>): T {
  if (!expected) return reply as T;
  const result = expected.safeParse(reply);
  if (result.success) return result.data;
  const findings = result.error.issues.map((issue) => `${issue.path.join(".") || "(reply)"}: ${issue.message}`);
  console.error("[ipc] contract mismatch", command, findings);
  throw new AppError("ipc_contract", `${command}: the app and its backend disagree on this reply`, findings);
}
