import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installLastFlush, setBeforeExit } from "./lastFlush";

type ExitWindow = Window & { __korvaneBeforeExit?: (markers: number) => Promise<void> };

const marker = () => new KeyboardEvent("keydown", { key: "Unidentified", ctrlKey: true, altKey: true, shiftKey: true, cancelable: true });

let remove: () => void;
let flushed: number;
let typed: string[];
const onKey = (event: KeyboardEvent) => typed.push(event.key);

beforeEach(() => {
  flushed = 0;
  typed = [];
  setBeforeExit(async () => void (flushed += 1));
  remove = installLastFlush(window, 1_000);
  window.addEventListener("keydown", onKey);
});
afterEach(() => {
  remove();
  window.removeEventListener("keydown", onKey);
  vi.useRealTimers();
});

describe("the last flush", () => {
  it("waits for the marker queued behind the typed keys, and nothing else sees the marker", async () => {
    const hook = (window as ExitWindow).__korvaneBeforeExit!;
    const done = hook(1);
    await Promise.resolve();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    expect(flushed).toBe(0);
    const event = marker();
    window.dispatchEvent(event);
    await done;
    expect(flushed).toBe(1);
    expect(event.defaultPrevented).toBe(true);
    expect(typed).toEqual(["a"]);
  });

  it("counts markers that came before the call, and flushes anyway when one never comes", async () => {
    window.dispatchEvent(marker());
    const hook = (window as ExitWindow).__korvaneBeforeExit!;
    await hook(1);
    expect(flushed).toBe(1);
    vi.useFakeTimers();
    const late = hook(2);
    await vi.advanceTimersByTimeAsync(1_000);
    await late;
    expect(flushed).toBe(2);
  });

  it("keeps waiting while keys keep arriving, however long the burst", async () => {
    vi.useFakeTimers();
    const done = (window as ExitWindow).__korvaneBeforeExit!(1);
    for (let i = 0; i < 5; i += 1) {
      await vi.advanceTimersByTimeAsync(900);
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "k" }));
    }
    expect(flushed).toBe(0);
    window.dispatchEvent(marker());
    await done;
    expect(flushed).toBe(1);
  });

  it("leaves keys that are not the marker to the page", () => {
    for (const init of [
      { key: "F24", ctrlKey: true, altKey: true },
      { key: "x", ctrlKey: true, altKey: true, shiftKey: true },
      { key: "Unidentified", ctrlKey: true, altKey: true, shiftKey: true, metaKey: true },
    ])
      window.dispatchEvent(new KeyboardEvent("keydown", init));
    expect(typed).toEqual(["F24", "x", "Unidentified"]);
  });
});
