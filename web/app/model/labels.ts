import { formatDate, translate } from "../i18n/translate";
import { daysBetween, greetingKey, keyToDate } from "./dates";

export function greetingFor(hour: number): string {
  return translate(greetingKey(hour));
}

export function relativeDueLabel(due: string, today: string, time?: string | null): string {
  const d = daysBetween(today, due);
  let label: string;
  if (d === 0) label = translate("stats.due.today");
  else if (d === 1) label = translate("stats.due.tomorrow");
  else if (d === -1) label = translate("stats.due.yesterday");
  else if (d >= -14 && d <= -2) label = translate("stats.due.daysAgo", { count: -d });
  else if (d >= 2 && d <= 6) label = translate("stats.due.day", { day: formatDate(keyToDate(due), { weekday: "short" }) });
  else {
    const sameYear = due.slice(0, 4) === today.slice(0, 4);
    const options: Intl.DateTimeFormatOptions = sameYear
      ? { month: "short", day: "numeric" }
      : { month: "short", day: "numeric", year: "numeric" };
    label = translate("stats.due.date", { date: formatDate(keyToDate(due), options) });
  }
  return time ? `${label} · ${time}` : label;
}
