import { useEffect, useState } from "react";

// One timer for every view that shows something the time of day changes (a "5 minutes ago", the
// greeting, today's date). Each says when its text next changes; the timer sleeps until the
// soonest of those moments, so a window left alone wakes only when a label really changes. Moments
// are gathered into whole slots of a few seconds, so labels a little apart change together, and
// nothing ticks while the page is hidden: it catches up when it shows again.

const slotMs = 5_000;
// setTimeout takes at most 2^31 - 1 ms; a later moment is reached in more than one sleep.
const longestSleepMs = 2_147_483_647;

interface Waiter {
  at: number;
  wake: () => void;
}

const waiters = new Set<Waiter>();
let timer: ReturnType<typeof setTimeout> | undefined;
let watchingVisibility = false;

const hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";

function arm() {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
  if (waiters.size === 0 || hidden()) return;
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

function watchVisibility() {
  if (watchingVisibility || typeof document === "undefined") return;
  watchingVisibility = true;
  document.addEventListener("visibilitychange", () => (hidden() ? arm() : wakeDue()));
}

/** Calls `wake` once, at or a few seconds after `at` (later while the page is hidden); the answer cancels it. */
export function wakeAt(at: number, wake: () => void): () => void {
  watchVisibility();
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
