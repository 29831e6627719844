import { create } from "zustand";
import { translate } from "../i18n/translate";
import { useConfigStore } from "./configStore";
import { addToast } from "./interfaceStore";

// The focus timer: a focus session, then on request a break, with pause and resume. It lives as
// long as the page; nothing of it is stored.

export type FocusPhase = "idle" | "focus" | "break";

interface State {
  phase: FocusPhase;
  running: boolean;
  endsAt: number | null;
  remainingMs: number;
  totalMs: number;
  completedFocus: number;
  now: number;
}

interface Actions {
  startFocus(): void;
  startBreak(): void;
  toggle(): void;
  stop(): void;
  tick(): void;
}

/** Whole minutes, at least 1, of a setting (the default when unset). */
export function phaseLengthMs(minutes: number | undefined, fallback: number): number {
  const value = typeof minutes === "number" && Number.isFinite(minutes) ? minutes : fallback;
  return Math.max(1, Math.round(value)) * 60_000;
}

export function timeLeftMs(s: Pick<State, "phase" | "running" | "endsAt" | "remainingMs">, now: number): number {
  if (s.phase === "idle") return 0;
  if (s.running && s.endsAt !== null) return Math.max(0, s.endsAt - now);
  return s.remainingMs;
}

export function formatTimeLeft(ms: number): string {
  const total = Math.ceil(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const sec = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${sec}` : `${m}:${sec}`;
}

export function progressOf(s: Pick<State, "phase" | "running" | "endsAt" | "remainingMs" | "totalMs">, now: number): number {
  if (s.phase === "idle" || s.totalMs === 0) return 0;
  return Math.min(1, Math.max(0, 1 - timeLeftMs(s, now) / s.totalMs));
}

const idle = { phase: "idle" as const, running: false, endsAt: null, remainingMs: 0, totalMs: 0 };
let ticker: ReturnType<typeof setInterval> | undefined;

export const useFocusTimer = create<State & Actions>()((set, get) => {
  const startTicker = () => {
    clearInterval(ticker);
    ticker = setInterval(() => get().tick(), 1_000);
  };
  const stopTicker = () => {
    clearInterval(ticker);
    ticker = undefined;
  };
  const start = (phase: "focus" | "break") => {
    const behavior = useConfigStore.getState().config.behavior;
    const length = phase === "focus" ? phaseLengthMs(behavior.focusMinutes, 25) : phaseLengthMs(behavior.breakMinutes, 5);
    const now = Date.now();
    set({ phase, running: true, totalMs: length, remainingMs: length, endsAt: now + length, now });
    startTicker();
  };

  return {
    ...idle,
    completedFocus: 0,
    now: Date.now(),
    startFocus: () => start("focus"),
    startBreak: () => start("break"),
    toggle() {
      const s = get();
      const now = Date.now();
      if (s.phase === "idle") return start("focus");
      if (s.running) {
        set({ remainingMs: timeLeftMs(s, now), endsAt: null, running: false, now });
        return stopTicker();
      }
      set({ running: true, endsAt: now + s.remainingMs, now });
      startTicker();
    },
    stop() {
      stopTicker();
      set({ ...idle, now: Date.now() });
    },
    tick() {
      const s = get();
      const now = Date.now();
      if (!s.running) return stopTicker();
      if (timeLeftMs(s, now) > 0) return set({ now });
      stopTicker();
      if (s.phase === "focus") {
        set({ ...idle, completedFocus: s.completedFocus + 1, now });
        const minutes = Math.round(phaseLengthMs(useConfigStore.getState().config.behavior.focusMinutes, 25) / 60_000);
        addToast({
          title: translate("shell.focus.doneTitle"),
          description: translate("shell.focus.doneBody", { minutes }),
          variant: "success",
          durationMs: 20_000,
          action: { label: translate("shell.focus.startBreak"), onClick: () => get().startBreak() },
        });
      } else {
        set({ ...idle, now });
        addToast({
          title: translate("shell.focus.breakOverTitle"),
          description: translate("shell.focus.breakOverBody"),
          durationMs: 12_000,
          action: { label: translate("shell.focus.startFocus"), onClick: () => get().startFocus() },
        });
      }
    },
  };
});
