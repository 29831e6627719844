import type { HostEvent, HostEventSink, RawBody, Transport } from "./transport";
import { decodePathComponent, failureText } from "./transport";

// The window host: commands go through the `ipc` script message handler, which answers with the
// reply envelope; raw bodies go to the `ipc:` scheme; the host delivers events by calling
// `window.__korvaneEvent`; vault files come from the `asset:` scheme.

interface MessageHandler {
  postMessage(message: string): Promise<unknown> | unknown;
}

export interface WebKitWindow {
  webkit?: { messageHandlers?: { ipc?: MessageHandler } };
  __korvaneEvent?: (message: HostEvent) => void;
  fetch: typeof fetch;
}

const assetOrigin = "asset://localhost/";
const ipcOrigin = "ipc://localhost/";

export function hasWebKitHost(win: object): boolean {
  return Boolean((win as WebKitWindow).webkit?.messageHandlers?.ipc);
}

export function webkitTransport(win: WebKitWindow): Transport {
  return {
    kind: "webkit",
    async call(cmd, args) {
      const handler = win.webkit?.messageHandlers?.ipc;
      if (!handler) throw "the window host's ipc handler is missing";
      let reply: unknown;
      try {
        reply = await handler.postMessage(JSON.stringify({ cmd, args }));
      } catch (reason) {
        throw failureText(reason);
      }
      if (typeof reply !== "string") throw `invalid reply from the host: ${String(reply)}`;
      return reply;
    },
    async callRaw(cmd, body: RawBody, headers) {
      let response: Response;
      try {
        response = await win.fetch(ipcOrigin + encodeURIComponent(cmd), {
          method: "POST",
          headers,
          body: body as BodyInit,
        });
      } catch (reason) {
        throw failureText(reason);
      }
      return response.text();
    },
    fileSrc(path) {
      return assetOrigin + encodeURIComponent(path);
    },
    filePath(url) {
      if (!url.startsWith(assetOrigin)) return null;
      return decodePathComponent(url.slice(assetOrigin.length));
    },
    async connectEvents(sink: HostEventSink) {
      win.__korvaneEvent = sink;
    },
  };
}
