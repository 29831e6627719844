import { useEffect, useState } from "react";

// One timer for every view that shows something the time of day changes (a "5 minutes ago", the
// greeting, today's date). Each says when its text next changes; the timer sleeps until the
// soonest of those moments, so a window left alone wakes only when a label really changes. Moments
// are gathered into whole slots of a few seconds, so labels a little apart change together, and
// nothing ticks while the page is hidden or the window is not the one the user works in: every
// waiter that came due meanwhile wakes at once when the page shows again or the window gets the
// focus back, before the user reads a stale label in it.

const slotMs = 5_000;
// setTimeout takes at most 2^31 - 1 ms; a later moment is reached in more than one sleep.
const longestSleepMs = 2_147_483_647;

interface Waiter {
  at: number;
  wake: () => void;
}

const waiters = new Set<Waiter>();
let timer: ReturnType<typeof setTimeout> | undefined;
let watching = false;
// Whether the window has the focus, as its focus and blur events last said (read once at the start).
let focused = true;

const hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";
const resting = () => hidden() || !focused;

function arm() {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
  if (waiters.size === 0 || resting()) return;
  let soonest = Infinity;
  for (const waiter of waiters) soonest = Math.min(soonest, waiter.at);
  if (!Number.isFinite(soonest)) return;
  const at = Math.ceil(soonest / slotMs) * slotMs;
  timer = setTimeout(wakeDue, Math.min(longestSleepMs, Math.max(0, at - Date.now())));
}

function wakeDue() {
  timer = undefined;
  const now = Date.now();
  for (const waiter of [...waiters]) {
    if (waiter.at > now) continue;
    waiters.delete(waiter);
    waiter.wake();
  }
  arm();
}

// A change to resting stops the timer; a change back wakes whatever came due meanwhile.
function watchWindow() {
  if (watching || typeof document === "undefined") return;
  watching = true;
  focused = document.hasFocus();
  document.addEventListener("visibilitychange", () => (hidden() ? arm() : wakeDue()));
  // Only the window's own events, not an element's that reached it.
  window.addEventListener("blur", (event) => {
    if (event.target instanceof Node) return;
    focused = false;
    arm();
  });
  window.addEventListener("focus", (event) => {
    if (event.target instanceof Node) return;
    focused = true;
    wakeDue();
  });
}

/**
 * Calls `wake` once, at or a few seconds after `at`, or, if the page is hidden or the window
 * unfocused then, as soon as it shows or gets the focus again; the answer cancels it.
 */
export function wakeAt(at: number, wake: () => void): () => void {
  watchWindow();
  const waiter = { at, wake };
  waiters.add(waiter);
  arm();
  return () => {
    if (waiters.delete(waiter)) arm();
  };
}

/**
 * The time to draw with, renewed only when `changesAt(now)` (the moment the caller's text next
 * changes, or Infinity for never) has passed.
 */
export function useNow(changesAt: (now: number) => number): number {
  const [now, setNow] = useState(Date.now);
  const at = changesAt(now);
  useEffect(() => (Number.isFinite(at) ? wakeAt(at, () => setNow(Date.now())) : undefined), [at]);
  return now;
}
