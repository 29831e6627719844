import { act, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatRelativeTime, relativeTimeChangesAt } from "../i18n/translate";
import { wakeAt } from "./clock";
import { RelativeTime } from "./RelativeTime";

const minute = 60_000;
const hour = 60 * minute;

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
  document.dispatchEvent(new Event("visibilitychange"));
}

function setFocused(focused: boolean) {
  window.dispatchEvent(new FocusEvent(focused ? "focus" : "blur"));
}

describe("when a relative time next reads differently", () => {
  const at = (h: number, m = 0, s = 0, day = 10) => new Date(2024, 4, day, h, m, s).getTime();
  it.each([
    ["seconds old", at(11, 59, 50), at(12), at(12, 0, 50), true],
    ["minutes old", at(11, 54, 30), at(12), at(12, 0, 30), true],
    ["about to turn an hour", at(11, 0, 30), at(12), at(12, 0, 30), true],
    ["hours old", at(8, 40), at(12), at(12, 40), true],
    ["hours old late in the evening", at(22, 30), at(23, 50), at(0, 0, 0, 11), true],
    ["days old", at(12, 0, 0, 7), at(12), at(0, 0, 0, 11), true],
    ["weeks old", at(12, 0, 0, 1) - 20 * 24 * hour, at(12), at(0, 0, 0, 11), false],
  ])("%s", (_, value, now, expected, changes) => {
    const next = relativeTimeChangesAt(value, now);
    expect(next).toBe(expected);
    const label = formatRelativeTime(value, now);
    // Nothing changes before that moment (the label never sleeps through a change)...
    for (const t of [now + 1, (now + next) / 2, next - 1]) expect(formatRelativeTime(value, t)).toBe(label);
    // ...and at it, the words move on, except where only a new year would change a date.
    if (changes) expect(formatRelativeTime(value, next)).not.toBe(label);
  });
});

describe("the shared clock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 4, 10, 12, 0, 0));
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    setFocused(true);
  });
  afterEach(() => {
    setHidden(false);
    setFocused(true);
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("wakes labels a moment apart together, on one timer", () => {
    const woken: string[] = [];
    const start = Date.now();
    const cancels = [wakeAt(start + 61_000, () => woken.push("a")), wakeAt(start + 63_000, () => woken.push("b")), wakeAt(start + hour, () => woken.push("c"))];
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(60_000);
    expect(woken).toEqual([]);
    vi.advanceTimersByTime(5_000);
    expect(woken).toEqual(["a", "b"]);
    expect(vi.getTimerCount()).toBe(1);
    cancels[2]();
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(2 * hour);
    expect(woken).toEqual(["a", "b"]);
  });

  it("sleeps while the page is hidden and catches up when it shows", () => {
    const woken = vi.fn();
    wakeAt(Date.now() + minute, woken);
    setHidden(true);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10 * minute);
    expect(woken).not.toHaveBeenCalled();
    setHidden(false);
    expect(woken).toHaveBeenCalledTimes(1);
  });

  it("leaves labels as they are while the window is unfocused and brings them all up to date when it gets the focus", () => {
    const start = Date.now();
    const ages = [58 * minute + 30_000, 4 * minute, 30_000, 3 * hour];
    render(
      <>
        {ages.map((age) => (
          <span key={age} data-testid="label">
            <RelativeTime at={start - age} />
          </span>
        ))}
      </>,
    );
    const words = () => screen.getAllByTestId("label").map((l) => l.textContent);
    const before = words();
    expect(before).toEqual(["58 minutes ago", "4 minutes ago", "just now", "3 hours ago"]);
    act(() => setFocused(false));
    // An element's focus is not the window's.
    act(() => screen.getAllByTestId("label")[0].dispatchEvent(new FocusEvent("focus", { bubbles: true })));
    expect(vi.getTimerCount()).toBe(0);
    act(() => vi.advanceTimersByTime(3 * hour + 10 * minute));
    expect(words()).toEqual(before);
    // No timer is needed to catch up: the words are right the moment the focus comes back.
    act(() => setFocused(true));
    const now = Date.now();
    expect(words()).toEqual(ages.map((age) => formatRelativeTime(start - age, now)));
    expect(words()).not.toEqual(before);
    // ...and they follow the time again from there.
    expect(vi.getTimerCount()).toBe(1);
    act(() => vi.advanceTimersByTime(hour));
    expect(words()).toEqual(ages.map((age) => formatRelativeTime(start - age, Date.now())));
  });

  it("stays at rest when the page shows again in a window without the focus, after catching up once", () => {
    const woken = vi.fn();
    wakeAt(Date.now() + minute, woken);
    const later = vi.fn();
    wakeAt(Date.now() + 20 * minute, later);
    setFocused(false);
    setHidden(true);
    vi.advanceTimersByTime(10 * minute);
    setHidden(false);
    expect(woken).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(20 * minute);
    expect(later).not.toHaveBeenCalled();
    setFocused(true);
    expect(later).toHaveBeenCalledTimes(1);
  });

  it("draws a label again only when its words change", () => {
    const edited = Date.now() - 59 * minute - 30_000;
    render(
      <>
        {Array.from({ length: 20 }, (_, i) => (
          <span key={i} data-testid="label">
            <RelativeTime at={edited - i} />
          </span>
        ))}
      </>,
    );
    expect(screen.getAllByTestId("label")[0].textContent).toBe("59 minutes ago");
    expect(vi.getTimerCount()).toBe(1);
    act(() => vi.advanceTimersByTime(35_000));
    expect(screen.getAllByTestId("label").map((l) => l.textContent)).toEqual(Array(20).fill("1 hour ago"));
    // The next change is an hour away: nothing runs in between.
    act(() => vi.advanceTimersByTime(59 * minute));
    expect(screen.getAllByTestId("label")[0].textContent).toBe("1 hour ago");
    act(() => vi.advanceTimersByTime(minute));
    expect(screen.getAllByTestId("label")[0].textContent).toBe("2 hours ago");
  });

  it("moves a label's words on without rendering it again, and a later render keeps them right", () => {
    const edited = Date.now() - 5 * minute;
    let commits = 0;
    const view = (at: number) => (
      <Profiler id="label" onRender={() => commits++}>
        <span data-testid="label">
          <RelativeTime at={at} />
        </span>
      </Profiler>
    );
    const { rerender } = render(view(edited));
    expect(screen.getByTestId("label").textContent).toBe("5 minutes ago");
    act(() => vi.advanceTimersByTime(minute + 5_000));
    expect(screen.getByTestId("label").textContent).toBe("6 minutes ago");
    expect(commits).toBe(1);
    // A render of the parent a minute on draws that moment's words; a new time follows its own clock.
    act(() => vi.advanceTimersByTime(minute));
    rerender(view(edited));
    expect(screen.getByTestId("label").textContent).toBe("7 minutes ago");
    rerender(view(Date.now() - 30_000));
    expect(screen.getByTestId("label").textContent).toBe("just now");
    expect(vi.getTimerCount()).toBe(1);
    act(() => vi.advanceTimersByTime(minute));
    expect(screen.getByTestId("label").textContent).toBe("1 minute ago");
  });
});
