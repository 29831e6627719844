import { dailyDateOf } from "../../app/model/dates";

// The calendar's fixed English texts and its month stepping, apart from React.

export const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
] as const;

export const WEEKDAY_HEADS = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"] as const;

export interface ShownMonth {
  year: number;
  /** 0 for January. */
  month: number;
}

/** The month `by` months away, across year boundaries. */
export function stepMonth({ year, month }: ShownMonth, by: number): ShownMonth {
  const index = year * 12 + month + by;
  return { year: Math.floor(index / 12), month: ((index % 12) + 12) % 12 };
}

/** "March 4", with ", has a daily note" when the day has one. */
export function dayLabel(dateKey: string, hasNote: boolean): string {
  const [, m, d] = dateKey.split("-").map(Number);
  return `${MONTH_NAMES[m - 1]} ${d}${hasNote ? ", has a daily note" : ""}`;
}

/**
 * Whether the open note is that day's daily note, stored flat ("2026-03-04.md") or nested by year
 * and month ("2026/03/04.md", the default), in whatever folder it lies.
 */
export const isOpenNoteDay = (activeRel: string | null, dateKey: string) => activeRel !== null && dailyDateOf(activeRel) === dateKey;
