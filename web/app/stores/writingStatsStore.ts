import { create } from "zustand";
import { formatNumber, translate } from "../i18n/translate";
import { useConfigStore } from "./configStore";
import { addToast } from "./interfaceStore";
import { localDateKey } from "../model/dates";

// Words written per local day. Saves add their increase over the note's baseline; the days reach
// the configuration at most 15 s after a change, or at once through `flushNow`.

export const maxRecordedWords = 1_500;
export const keptDays = 400;
export const flushDelayMs = 15_000;

interface State {
  days: Record<string, number>;
}

export const useWritingStatsStore = create<State>()(() => ({ days: {} }));

// A baseline given as a count still to make is made when the page is idle, or when it is needed.
const baselines = new Map<string, number | (() => number)>();
let flushTimer: ReturnType<typeof setTimeout> | undefined;

export function hydrate(days: Record<string, number>): void {
  baselines.clear();
  useWritingStatsStore.setState({ days: { ...days } });
}

const whenIdle = (run: () => void) =>
  typeof requestIdleCallback === "function" ? requestIdleCallback(run) : setTimeout(run, 0);

export function baseline(rel: string, words: number | (() => number)): void {
  baselines.set(rel, words);
  if (typeof words === "function") {
    whenIdle(() => {
      if (baselines.get(rel) === words) baselines.set(rel, words());
    });
  }
}

export function record(rel: string, words: number): void {
  const kept = baselines.get(rel);
  const previous = typeof kept === "function" ? kept() : kept;
  baselines.set(rel, words);
  if (previous !== undefined && words > previous) add(words - previous);
}

export function add(words: number): void {
  const n = Math.min(Math.floor(words), maxRecordedWords);
  if (!(n > 0)) return;
  const today = localDateKey();
  const days = { ...useWritingStatsStore.getState().days };
  const before = days[today] ?? 0;
  days[today] = before + n;
  const keys = Object.keys(days).sort();
  for (const key of keys.slice(0, Math.max(0, keys.length - keptDays))) delete days[key];
  useWritingStatsStore.setState({ days });
  if (flushTimer === undefined) flushTimer = setTimeout(flushNow, flushDelayMs);

  const goal = useConfigStore.getState().config.behavior.dailyWordGoal;
  if (goal > 0 && before < goal && before + n >= goal) {
    addToast({
      title: translate("stats.goalReached"),
      description: translate("stats.goalReachedDesc", { count: formatNumber(goal) }),
      variant: "success",
    });
  }
}

export function todayWords(): number {
  return useWritingStatsStore.getState().days[localDateKey()] ?? 0;
}

export function flushNow(): void {
  clearTimeout(flushTimer);
  flushTimer = undefined;
  useConfigStore.getState().setWriting({ ...useWritingStatsStore.getState().days });
}

/** Tests only. */
export function resetWritingStatsForTests(): void {
  clearTimeout(flushTimer);
  flushTimer = undefined;
  baselines.clear();
  useWritingStatsStore.setState({ days: {} });
}
