import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { handleCloseRequest, lastFlush, registerQuitDeps, requestQuit, resetQuitFlowForTests } from "./quitFlow";

let calls: string[];
let flush: () => Promise<boolean>;
let answer: boolean;
let conflict: boolean;
let tray: boolean;
let asked: { title: string; body: string }[];

beforeEach(() => {
  resetQuitFlowForTests();
  calls = [];
  asked = [];
  answer = true;
  conflict = false;
  tray = false;
  flush = async () => true;
  registerQuitDeps({
    quitCancel: async () => calls.push("app_quit_cancel"),
    exit: async () => calls.push("app_exit"),
    flushAll: () => {
      calls.push("flush");
      return flush();
    },
    confirm: async (request) => {
      asked.push(request);
      return answer;
    },
    hasDiskConflict: () => conflict,
    flushWritingStats: () => calls.push("stats"),
    flushConfig: async () => void calls.push("config"),
    closeToTray: () => tray,
    hideWindow: async () => calls.push("hide"),
  });
});
afterEach(() => vi.useRealTimers());

describe("quitting", () => {
  it("with clean notes answers the core first and exits without a question", async () => {
    await requestQuit();
    expect(calls).toEqual(["app_quit_cancel", "flush", "stats", "config", "app_exit"]);
    expect(asked).toEqual([]);
  });

  it.each([
    [false, "The latest edits could not be written to disk (is the file locked, or the disk full?). Quit anyway and lose them?"],
    [true, "This note was changed or removed by another program, so it was not overwritten. Quit anyway and lose your latest edits?"],
  ])("a failed save asks first (conflict %s)", async (withConflict, body) => {
    conflict = withConflict;
    flush = async () => false;
    answer = false;
    await requestQuit();
    expect(asked.map((a) => [a.title, a.body])).toEqual([["Some changes could not be saved", body]]);
    expect(calls).not.toContain("app_exit");
    answer = true;
    await requestQuit();
    expect(calls.at(-1)).toBe("app_exit");
  });

  it("a save that hangs past 20 s counts as failed", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    flush = () => new Promise(() => undefined);
    const quit = requestQuit();
    await vi.advanceTimersByTimeAsync(20_000);
    await quit;
    expect(asked).toHaveLength(1);
    expect(calls.at(-1)).toBe("app_exit");
  });

  it("a second request while quitting only repeats the answer to the core", async () => {
    let release: (ok: boolean) => void = () => undefined;
    flush = () => new Promise((resolve) => (release = resolve));
    const first = requestQuit();
    await Promise.resolve();
    await requestQuit();
    release(true);
    await first;
    expect(calls.filter((c) => c === "app_quit_cancel")).toHaveLength(2);
    expect(calls.filter((c) => c === "app_exit")).toHaveLength(1);
  });
});

describe("the close button", () => {
  it("with close-to-tray and a tray saves and hides", async () => {
    tray = true;
    await handleCloseRequest();
    expect(calls).toEqual(["flush", "hide"]);
  });

  it("without the tray quits", async () => {
    await handleCloseRequest();
    expect(calls.at(-1)).toBe("app_exit");
  });

  it("pressed again while the first close is saving or asking, asks once, and Cancel ends both", async () => {
    tray = true;
    let release: (ok: boolean) => void = () => undefined;
    flush = () => new Promise((resolve) => (release = resolve));
    let answerWith: (quit: boolean) => void = () => undefined;
    registerQuitDeps({
      confirm: (request) => {
        asked.push(request);
        return new Promise((resolve) => (answerWith = resolve));
      },
    });
    const first = handleCloseRequest();
    await Promise.resolve();
    const second = handleCloseRequest();
    release(false);
    await vi.waitFor(() => expect(asked).toHaveLength(1));
    const third = handleCloseRequest();
    answerWith(false);
    await Promise.all([first, second, third]);
    expect(asked).toHaveLength(1);
    expect(calls).toEqual(["flush"]);
    // Asked again by the user, it asks again.
    flush = async () => false;
    registerQuitDeps({
      confirm: async (request) => {
        asked.push(request);
        return false;
      },
    });
    await handleCloseRequest();
    expect(asked).toHaveLength(2);
  });

  it("quits when hiding fails", async () => {
    tray = true;
    registerQuitDeps({ hideWindow: async () => Promise.reject(new Error("refused")) });
    await handleCloseRequest();
    expect(calls.at(-1)).toBe("app_exit");
  });
});

describe("the last flush before the process ends", () => {
  it("writes the notes and the settings without asking, even when saving fails", async () => {
    flush = async () => false;
    await lastFlush();
    expect(calls).toEqual(["flush", "stats", "config"]);
    expect(asked).toEqual([]);
  });

  it("leaves the edits alone once the user chose to quit without saving", async () => {
    flush = async () => false;
    await requestQuit();
    calls = [];
    await lastFlush();
    expect(calls).toEqual([]);
  });
});
