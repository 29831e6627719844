import type { HostEvent, HostEventSink, Transport } from "./transport";
import { decodePathComponent, failureText } from "./transport";

// The loopback bridge: commands are POSTs to /ipc/<command> carrying the per-run token, events
// arrive as Server-Sent Events, and vault files come from /asset/<path>. The token is in the
// page's own address when the bridge is opened and is kept for the tab in sessionStorage, so a
// reload or an in-page navigation without it still works.

export const tokenKey = "korvane-token";

export interface HttpWindow {
  location: { origin: string; search: string };
  sessionStorage: Storage;
  fetch: typeof fetch;
  EventSource: typeof EventSource;
}

/** The bridge token: from `?token=` in the address (remembered), else the remembered one. */
export function pickToken(search: string, storage: Storage): string | null {
  const fromUrl = new URLSearchParams(search).get("token");
  if (fromUrl) {
    try {
      storage.setItem(tokenKey, fromUrl);
    } catch {
      // Storage may be unavailable; the token still serves this page.
    }
    return fromUrl;
  }
  try {
    return storage.getItem(tokenKey);
  } catch {
    return null;
  }
}

export function httpTransport(win: HttpWindow): Transport {
  const origin = win.location.origin;
  const token = pickToken(win.location.search, win.sessionStorage) ?? "";
  const assetPrefix = `${origin}/asset/`;
  let events: Promise<void> | null = null;

  async function post(cmd: string, headers: Record<string, string>, body: BodyInit): Promise<string> {
    let response: Response;
    try {
      response = await win.fetch(`${origin}/ipc/${encodeURIComponent(cmd)}`, {
        method: "POST",
        headers: { ...headers, "x-korvane-token": token },
        body,
      });
    } catch (reason) {
      throw failureText(reason);
    }
    const text = await response.text();
    if (response.status !== 200) {
      throw `the bridge refused ${cmd}: HTTP ${response.status}${text ? `: ${text}` : ""}`;
    }
    return text;
  }

  return {
    kind: "http",
    call(cmd, args) {
      return post(cmd, { "content-type": "application/json" }, JSON.stringify(args ?? {}));
    },
    callRaw(cmd, body, headers) {
      return post(cmd, headers, body as BodyInit);
    },
    fileSrc(path) {
      return `${assetPrefix}${encodeURIComponent(path)}?token=${encodeURIComponent(token)}`;
    },
    filePath(url) {
      if (!url.startsWith(assetPrefix)) return null;
      return decodePathComponent(url.slice(assetPrefix.length));
    },
    connectEvents(sink: HostEventSink) {
      events ??= new Promise<void>((resolve, reject) => {
        const source = new win.EventSource(`${origin}/events?token=${encodeURIComponent(token)}`);
        source.onmessage = (message) => {
          let parsed: HostEvent;
          try {
            parsed = JSON.parse(message.data as string) as HostEvent;
          } catch {
            console.warn("[shell] unreadable event from the bridge:", message.data);
            return;
          }
          sink(parsed);
        };
        source.onopen = () => resolve();
        source.onerror = () => {
          // EventSource retries on its own; only a closed stream (refused) is final.
          if (source.readyState === 2 /* CLOSED */) {
            events = null;
            reject("the bridge refused the event stream");
          }
        };
      });
      return events;
    },
  };
}
