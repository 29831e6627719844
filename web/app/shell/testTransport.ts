import type { HostEvent, HostEventSink, Transport } from "./transport";

// A transport for tests of the page: records every call and answers through `reply`, which
// returns the value to send back or throws the host error ({code, message} or text).

export interface RecordedCall {
  cmd: string;
  args: unknown;
}

export interface TestTransport extends Transport {
  calls: RecordedCall[];
  emit(event: string, payload?: unknown): void;
}

export type Reply = (cmd: string, args: unknown) => unknown | Promise<unknown>;

export function testTransport(reply: Reply = () => null): TestTransport {
  let sink: HostEventSink | null = null;
  const calls: RecordedCall[] = [];
  const envelope = async (cmd: string, args: unknown) => {
    calls.push({ cmd, args });
    try {
      return JSON.stringify({ ok: true, value: (await reply(cmd, args)) ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error });
    }
  };
  return {
    kind: "webkit",
    calls,
    call: envelope,
    callRaw: (cmd, body, headers) => envelope(cmd, { body, headers }),
    fileSrc: (path) => `test-asset:${encodeURIComponent(path)}`,
    filePath: (url) => (url.startsWith("test-asset:") ? decodeURIComponent(url.slice(11)) : null),
    async connectEvents(next) {
      sink = next;
    },
    emit(event, payload = null) {
      sink?.({ event, payload } satisfies HostEvent);
    },
  };
}
