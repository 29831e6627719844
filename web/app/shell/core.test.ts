import { afterEach, describe, expect, it, vi } from "vitest";
import { chooseTransport, convertFileSrc, fileSrcToPath, invoke, invokeBinary, setTransport } from "./core";
import { httpTransport, pickToken, tokenKey, type HttpWindow } from "./http";
import type { Transport } from "./transport";
import { webkitTransport, type WebKitWindow } from "./webkit";

afterEach(() => {
  setTransport(null);
  sessionStorage.clear();
});

function fakeStorage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (i) => [...items.keys()][i] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, value),
  };
}

function webkitWith(postMessage: (message: string) => unknown, fetchImpl = vi.fn()) {
  const win = { webkit: { messageHandlers: { ipc: { postMessage } } }, fetch: fetchImpl } as unknown as WebKitWindow;
  return { win, transport: webkitTransport(win) };
}

function httpWith(fetchImpl: typeof fetch, search = "?token=t0k", storage = fakeStorage()) {
  const win: HttpWindow = {
    location: { origin: "http://127.0.0.1:4100", search },
    sessionStorage: storage,
    fetch: fetchImpl,
    EventSource: class {} as unknown as typeof EventSource,
  };
  return httpTransport(win);
}

function reply(body: string, status = 200) {
  return vi.fn(async () => new Response(body, { status }));
}

// Each transport, answering every call with the given envelope text.
const transports: Array<[string, (text: string) => Transport]> = [
  ["webkit", (text) => webkitWith(async () => text).transport],
  ["http", (text) => httpWith(reply(text))],
];

describe.each(transports)("invoke over the %s transport", (_name, make) => {
  it.each([
    ['{"ok":true,"value":{"os":"linux"}}', { os: "linux" }],
    ['{"ok":true,"value":null}', null],
    ['{"ok":true}', null],
    ['{"ok":true,"value":[1,"two"]}', [1, "two"]],
  ])("resolves %s with its value", async (text, value) => {
    setTransport(make(text));
    await expect(invoke("platform_info")).resolves.toEqual(value);
  });

  it.each([
    [
      '{"ok":false,"error":{"code":"not_found","message":"no such note"}}',
      { code: "not_found", message: "no such note" },
    ],
    ['{"ok":false,"error":"Command note_reed not found"}', "Command note_reed not found"],
  ])("rejects %s with the core's record or the shell's text as it is", async (text, error) => {
    setTransport(make(text));
    await expect(invoke("note_read", { rel: "a.md" })).rejects.toEqual(error);
  });

  it.each(["<html>oops</html>", '{"value":1}', '"ok"', ""])(
    "rejects a reply that is no envelope (%j) with text",
    async (text) => {
      setTransport(make(text));
      const error = await invoke("platform_info").catch((e: unknown) => e);
      expect(error).toEqual(expect.stringContaining("invalid reply from the host"));
    },
  );
});

describe("webkit transport", () => {
  it("posts the command and its arguments as one JSON text", async () => {
    const post = vi.fn(async (_message: string) => '{"ok":true,"value":null}');
    setTransport(webkitWith(post).transport);
    await invoke("note_read", { rel: "Daily/2024-01-01.md" });
    await invoke("vault_close");
    expect(post.mock.calls.map(([m]) => JSON.parse(m))).toEqual([
      { cmd: "note_read", args: { rel: "Daily/2024-01-01.md" } },
      { cmd: "vault_close", args: {} },
    ]);
  });

  it("turns a failure of the message handler into text", async () => {
    setTransport(webkitWith(async () => Promise.reject(new Error("handler gone"))).transport);
    await expect(invoke("platform_info")).rejects.toBe("handler gone");
  });

  it("sends raw bodies to the ipc scheme with their headers", async () => {
    const fetchImpl = reply('{"ok":true,"value":"attachments/2024/01/a b.png"}');
    setTransport(webkitWith(vi.fn(), fetchImpl).transport);
    const bytes = new Uint8Array([137, 80, 78, 71]);
    await expect(invokeBinary("attachment_save", bytes, { "x-filename": "a%20b.png" })).resolves.toBe(
      "attachments/2024/01/a b.png",
    );
    expect(fetchImpl).toHaveBeenCalledWith("ipc://localhost/attachment_save", {
      method: "POST",
      headers: { "x-filename": "a%20b.png" },
      body: bytes,
    });
  });
});

describe("http transport", () => {
  it("posts to /ipc/<encoded name> with the token and JSON arguments", async () => {
    const fetchImpl = reply('{"ok":true,"value":null}');
    setTransport(httpWith(fetchImpl));
    await invoke("plugin:window|show", { label: "main" });
    await invoke("sync_nudge");
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:4100/ipc/plugin%3Awindow%7Cshow");
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "content-type": "application/json", "x-korvane-token": "t0k" });
    expect(JSON.parse(init.body as string)).toEqual({ label: "main" });
    expect((fetchImpl.mock.calls[1] as unknown as [string, RequestInit])[1].body).toBe("{}");
  });

  it("sends raw bodies with their headers and the token", async () => {
    const fetchImpl = reply('{"ok":true,"value":"attachments/x.png"}');
    setTransport(httpWith(fetchImpl));
    const bytes = new Uint8Array([1, 2, 3]);
    await invokeBinary("attachment_save", bytes, { "x-filename": "x.png" });
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:4100/ipc/attachment_save");
    expect(init.headers).toEqual({ "x-filename": "x.png", "x-korvane-token": "t0k" });
    expect(init.body).toBe(bytes);
  });

  it.each([
    [401, "missing or wrong token"],
    [403, ""],
  ])("rejects an HTTP %i refusal with text naming the status", async (status, body) => {
    setTransport(httpWith(reply(body, status)));
    const error = await invoke("platform_info").catch((e: unknown) => e);
    expect(typeof error).toBe("string");
    expect(error).toContain(`HTTP ${status}`);
  });

  it("turns a network failure into text", async () => {
    setTransport(httpWith(vi.fn(async () => Promise.reject(new TypeError("Failed to fetch")))));
    await expect(invoke("platform_info")).rejects.toBe("Failed to fetch");
  });
});

describe("bridge token", () => {
  it("is taken from the address and remembered for the tab", () => {
    const storage = fakeStorage();
    expect(pickToken("?token=abc123&x=1", storage)).toBe("abc123");
    expect(storage.getItem(tokenKey)).toBe("abc123");
    expect(pickToken("", storage)).toBe("abc123");
    expect(pickToken("?token=new", storage)).toBe("new");
    expect(pickToken("", fakeStorage())).toBeNull();
  });

  it("is sent after a reload without it in the address", async () => {
    const storage = fakeStorage({ [tokenKey]: "remembered" });
    const fetchImpl = reply('{"ok":true,"value":null}');
    setTransport(httpWith(fetchImpl, "", storage));
    await invoke("platform_info");
    const init = (fetchImpl.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect((init.headers as Record<string, string>)["x-korvane-token"]).toBe("remembered");
  });
});

describe("file addresses", () => {
  const paths = [
    "/home/ana/Vault/attachments/2024/01/cat photo.png",
    "/home/ana/Vault/Ünïcödé/日記.png",
    "/v/100%?#&+.png",
  ];

  it.each(paths)("encode the whole path as one component on both hosts: %s", (path) => {
    const encoded = encodeURIComponent(path);
    setTransport(webkitWith(vi.fn()).transport);
    expect(convertFileSrc(path)).toBe(`asset://localhost/${encoded}`);
    expect(fileSrcToPath(convertFileSrc(path))).toBe(path);
    setTransport(httpWith(vi.fn(), "?token=a b"));
    expect(convertFileSrc(path)).toBe(`http://127.0.0.1:4100/asset/${encoded}?token=a%20b`);
    expect(fileSrcToPath(convertFileSrc(path))).toBe(path);
  });

  it("are told apart from other addresses", () => {
    setTransport(httpWith(vi.fn()));
    for (const url of [
      "https://example.com/a.png",
      "asset://localhost/%2Fa.png",
      "http://127.0.0.1:4100/assets/x.js",
      "data:image/png;base64,AA==",
    ]) {
      expect(fileSrcToPath(url)).toBeNull();
    }
    setTransport(webkitWith(vi.fn()).transport);
    expect(fileSrcToPath("http://127.0.0.1:4100/asset/%2Fa.png")).toBeNull();
    expect(fileSrcToPath("asset://localhost/%E0%A4%A")).toBeNull();
  });
});

describe("transport choice", () => {
  it("takes the window host only when its ipc handler exists", () => {
    expect(chooseTransport(webkitWith(vi.fn()).win as unknown as Window).kind).toBe("webkit");
    expect(
      chooseTransport({ webkit: { messageHandlers: {} }, location, sessionStorage } as unknown as Window).kind,
    ).toBe("http");
    expect(chooseTransport(window).kind).toBe("http");
  });
});
