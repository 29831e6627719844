import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useConfigStore } from "./configStore";
import { useInterfaceStore } from "./interfaceStore";
import { formatTimeLeft, phaseLengthMs, useFocusTimer } from "./focusTimer";

describe("focus timer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    useFocusTimer.getState().stop();
    vi.useRealTimers();
  });

  it.each([
    [0, 60_000],
    [0.4, 60_000],
    [25.6, 26 * 60_000],
    [undefined, 25 * 60_000],
  ])("a setting of %s minutes lasts %s ms", (minutes, ms) => expect(phaseLengthMs(minutes, 25)).toBe(ms));

  it.each([
    [3_600_000, "1:00:00"],
    [59_001, "1:00"],
    [9_000, "0:09"],
  ])("%s ms left shows %s", (ms, text) => expect(formatTimeLeft(ms)).toBe(text));

  it("pausing keeps the time left across a long pause, and the end offers a break", () => {
    const behavior = useConfigStore.getState().config.behavior;
    useConfigStore.setState((s) => ({ config: { ...s.config, behavior: { ...behavior, focusMinutes: 1 } } }));
    const timer = () => useFocusTimer.getState();
    timer().toggle();
    vi.advanceTimersByTime(20_000);
    timer().toggle();
    expect(timer().remainingMs).toBe(40_000);
    vi.advanceTimersByTime(600_000);
    timer().toggle();
    vi.advanceTimersByTime(40_000);
    expect(timer()).toMatchObject({ phase: "idle", completedFocus: 1 });
    const toast = useInterfaceStore.getState().toasts.at(-1);
    expect(toast?.title).toBe("Focus session complete");
    toast?.action?.onClick();
    expect(timer()).toMatchObject({ phase: "break", running: true, totalMs: 5 * 60_000 });
  });
});
