import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "./core";
import { listen, resetEventsForTests, settled, unlisten } from "./event";
import { httpTransport } from "./http";
import { testTransport, type TestTransport } from "./testTransport";
import { appWindow } from "./window";

let host: TestTransport;
let refused: Set<string>;

beforeEach(() => {
  refused = new Set();
  host = testTransport((cmd, args) => {
    const event = (args as { event?: string }).event;
    if (cmd === "plugin:event|listen" && event && refused.has(event))
      throw "Command plugin:event|listen not allowed by ACL";
    return null;
  });
  setTransport(host);
});

afterEach(() => {
  resetEventsForTests();
  setTransport(null);
});

const registrations = () => host.calls.filter((c) => c.cmd.startsWith("plugin:event|"));

describe("listen", () => {
  it("registers an event with the host once and unregisters with its last handler", async () => {
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = await listen("vault-fs-change", first);
    const stopSecond = await listen("vault-fs-change", second);
    expect(registrations()).toEqual([{ cmd: "plugin:event|listen", args: { event: "vault-fs-change" } }]);

    host.emit("vault-fs-change", { paths: ["a.md"], fullRefresh: false });
    host.emit("sync-started", null);
    expect(first).toHaveBeenCalledWith({ event: "vault-fs-change", payload: { paths: ["a.md"], fullRefresh: false } });
    expect(second).toHaveBeenCalledTimes(1);

    stopFirst();
    stopFirst(); // a second call must not take another handler's place
    await settled();
    expect(registrations()).toHaveLength(1);
    host.emit("vault-fs-change", { paths: [], fullRefresh: true });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);

    stopSecond();
    await settled();
    expect(registrations().at(-1)).toEqual({ cmd: "plugin:event|unlisten", args: { event: "vault-fs-change" } });
    host.emit("vault-fs-change", { paths: [], fullRefresh: true });
    expect(second).toHaveBeenCalledTimes(2);
  });

  it("keeps delivering to the other handlers when one throws", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const after = vi.fn();
    await listen("tray:new-note", () => {
      throw new Error("boom");
    });
    await listen("tray:new-note", after);
    host.emit("tray:new-note");
    expect(after).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalled();
  });

  it("rejects when the host refuses, keeps nothing, and tries again on the next listen", async () => {
    refused.add("quick-capture");
    const handler = vi.fn();
    await expect(listen("quick-capture", handler)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    host.emit("quick-capture");
    expect(handler).not.toHaveBeenCalled();

    refused.clear();
    await listen("quick-capture", handler);
    host.emit("quick-capture");
    expect(handler).toHaveBeenCalledTimes(1);
    expect(registrations().map((c) => c.cmd)).toEqual(["plugin:event|listen", "plugin:event|listen"]);
  });

  it("coalesces a removal undone at once, and sends changes in order while the host is slow", async () => {
    const stop = await listen("sync-report", vi.fn());
    stop();
    await listen("sync-report", vi.fn()); // re-added before the removal reached the host
    await settled();
    expect(registrations().map((c) => c.cmd)).toEqual(["plugin:event|listen"]);

    // Hold the host's answer to unlisten: the next listen must wait for it.
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const log: string[] = [];
    setTransport(
      testTransport(async (cmd) => {
        log.push(`start ${cmd}`);
        if (cmd === "plugin:event|unlisten") await gate;
        log.push(`end ${cmd}`);
        return null;
      }),
    );
    const stopOther = await listen("sync-error", vi.fn());
    stopOther();
    await new Promise((resolve) => setTimeout(resolve, 0));
    const again = listen("sync-error", vi.fn());
    await new Promise((resolve) => setTimeout(resolve, 0));
    release();
    await again;
    expect(log).toEqual([
      "start plugin:event|listen",
      "end plugin:event|listen",
      "start plugin:event|unlisten",
      "end plugin:event|unlisten",
      "start plugin:event|listen",
      "end plugin:event|listen",
    ]);
  });

  it("unlisten(event) removes every handler at once", async () => {
    const a = vi.fn();
    const b = vi.fn();
    await listen("sync-error", a);
    await listen("sync-error", b);
    await unlisten("sync-error");
    host.emit("sync-error", { code: "sync_error", message: "x" });
    expect(a).not.toHaveBeenCalled();
    expect(b).not.toHaveBeenCalled();
    expect(registrations().map((c) => c.cmd)).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
  });
});

describe("events over the loopback bridge", () => {
  class FakeEventSource {
    static last: FakeEventSource | null = null;
    readyState = 0;
    onopen: (() => void) | null = null;
    onmessage: ((m: { data: string }) => void) | null = null;
    onerror: (() => void) | null = null;
    constructor(readonly url: string) {
      FakeEventSource.last = this;
    }
  }

  it("opens the event stream before registering and delivers its messages", async () => {
    const sent: string[] = [];
    const fetchImpl = vi.fn(async (url: string) => {
      sent.push(url);
      return new Response('{"ok":true,"value":null}');
    });
    setTransport(
      httpTransport({
        location: { origin: "http://127.0.0.1:5000", search: "?token=s3" },
        sessionStorage,
        fetch: fetchImpl as unknown as typeof fetch,
        EventSource: FakeEventSource as unknown as typeof EventSource,
      }),
    );
    const handler = vi.fn();
    const listening = listen("tray:daily-note", handler);
    await Promise.resolve();
    const source = FakeEventSource.last!;
    expect(source.url).toBe("http://127.0.0.1:5000/events?token=s3");
    expect(sent).toEqual([]);

    source.readyState = 1;
    source.onopen!();
    await listening;
    expect(sent).toEqual(["http://127.0.0.1:5000/ipc/plugin%3Aevent%7Clisten"]);

    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    source.onmessage!({ data: "not json" });
    source.onmessage!({ data: '{"event":"tray:daily-note","payload":null}' });
    expect(handler).toHaveBeenCalledExactlyOnceWith({ event: "tray:daily-note", payload: null });
  });

  it("fails the listen when the bridge closes the stream", async () => {
    setTransport(
      httpTransport({
        location: { origin: "http://127.0.0.1:5000", search: "" },
        sessionStorage,
        fetch: vi.fn() as unknown as typeof fetch,
        EventSource: FakeEventSource as unknown as typeof EventSource,
      }),
    );
    const listening = listen("sync-started", vi.fn());
    await Promise.resolve();
    const source = FakeEventSource.last!;
    source.readyState = 2;
    source.onerror!();
    await expect(listening).rejects.toBe("the bridge refused the event stream");
  });
});

describe("window close requests", () => {
  it.each([
    [false, ["plugin:window|destroy"]],
    [true, []],
  ])("with preventDefault %s the page destroys the window only when not prevented", async (prevent, expected) => {
    const handler = vi.fn((event: { preventDefault(): void }) => {
      if (prevent) event.preventDefault();
    });
    await appWindow.onCloseRequested(handler);
    host.emit("close-requested");
    await vi.waitFor(() => expect(handler).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 0));
    const windowCalls = host.calls.filter((c) => c.cmd.startsWith("plugin:window|"));
    expect(windowCalls.map((c) => c.cmd)).toEqual(expected);
    windowCalls.forEach((c) => expect(c.args).toEqual({ label: "main" }));
    expect(registrations()[0]).toEqual({ cmd: "plugin:event|listen", args: { event: "close-requested" } });
  });
});
