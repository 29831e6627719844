import { en, type StringTable } from "./en";
import { id } from "./id";
import { nextLocalDay } from "../model/dates";

// Lookup of interface texts by dotted key, plurals, and date, time and number formatting in the
// interface language.

export type Language = "en" | "id";
export type LanguageSetting = "system" | Language;
export type Values = Record<string, unknown>;
export interface PluralForms {
  one?: string;
  other?: string;
}

const tables: Record<Language, StringTable> = { en, id: id as StringTable };
const locales: Record<Language, string> = { en: "en-GB", id: "id-ID" };

function browserLanguage(): string {
  return typeof navigator === "undefined" ? "" : (navigator.language ?? "");
}

/** "system" (or anything unknown) follows the web view's language: Indonesian or else English. */
export function resolveLanguage(setting: unknown = "system"): Language {
  if (setting === "id" || setting === "en") return setting;
  return browserLanguage().toLowerCase().startsWith("id") ? "id" : "en";
}

// The configuration store names where the `ui.language` setting is read; until it does, and
// whenever reading fails, the interface follows the system.
let settingSource: () => unknown = () => "system";

export function setLanguageSettingSource(source: () => unknown): void {
  settingSource = source;
}

export function currentLanguage(): Language {
  try {
    return resolveLanguage(settingSource() || "system");
  } catch {
    return resolveLanguage("system");
  }
}

export function localeOf(language: Language = currentLanguage()): string {
  return locales[language] ?? locales.en;
}

/** Writes `<html lang>` only when it differs: every component using the language asks on mount,
 * and each write of the attribute restyles the whole page. */
export function setDocumentLanguage(language: Language): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  if (root.lang !== language) root.lang = language;
}

function lookup(table: StringTable | undefined, key: string): string | undefined {
  let node: string | StringTable | undefined = table;
  for (const step of key.split(".")) {
    if (node === undefined || typeof node === "string") return undefined;
    node = Object.prototype.hasOwnProperty.call(node, step) ? node[step] : undefined;
  }
  return typeof node === "string" ? node : undefined;
}

export function interpolate(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

function tableOf(language: unknown): StringTable {
  return language === "id" ? tables.id : tables.en;
}

/** The text of `key`: the language's own, else the English one, else the key itself. */
export function translate(key: string, values?: Values, language: Language = currentLanguage()): string {
  const text = lookup(tableOf(language), key) ?? (language !== "en" ? lookup(tables.en, key) : undefined) ?? key;
  return interpolate(text, values);
}

/** A count's form of a text pair (by key or given directly), with {count} and {n} filled in. */
export function plural(
  keyOrForms: string | PluralForms,
  count: number,
  values?: Values,
  language: Language = currentLanguage(),
): string {
  const all = { count, n: count, ...values };
  const indonesian = language === "id";
  if (typeof keyOrForms !== "string") {
    const form = indonesian
      ? (keyOrForms.other ?? keyOrForms.one)
      : count === 1
        ? keyOrForms.one
        : keyOrForms.other;
    return interpolate(form ?? "", all);
  }
  const own = tableOf(language);
  const form = indonesian
    ? (lookup(own, `${keyOrForms}.other`) ?? lookup(own, `${keyOrForms}.one`))
    : lookup(own, `${keyOrForms}.${count === 1 ? "one" : "other"}`);
  return form !== undefined ? interpolate(form, all) : translate(keyOrForms, values, language);
}

type DateLike = Date | number | string;

function toDate(value: DateLike): Date {
  return value instanceof Date ? value : new Date(value);
}

export function formatDate(
  value: DateLike,
  options: Intl.DateTimeFormatOptions = {},
  language: Language = currentLanguage(),
): string {
  return new Intl.DateTimeFormat(localeOf(language), options).format(toDate(value));
}

export function formatTime(
  value: DateLike,
  options: Intl.DateTimeFormatOptions = {},
  language: Language = currentLanguage(),
): string {
  return formatDate(value, { hour: "numeric", minute: "numeric", ...options }, language);
}

export function formatNumber(
  value: number,
  options: Intl.NumberFormatOptions = {},
  language: Language = currentLanguage(),
): string {
  const locale = localeOf(language);
  if (Object.keys(options).length > 0) return new Intl.NumberFormat(locale, options).format(value);
  // Making a number format costs far more than using one, and the counts shown while a note is
  // typed in are formatted after every pause.
  let format = plainNumberFormats.get(locale);
  if (!format) plainNumberFormats.set(locale, (format = new Intl.NumberFormat(locale)));
  return format.format(value);
}

const plainNumberFormats = new Map<string, Intl.NumberFormat>();

const dayMs = 86_400_000;

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/** Whole calendar days from `then` to `now` (local dates; daylight-saving days round). */
export function calendarDaysBetween(then: Date, now: Date): number {
  return Math.round((localMidnight(now) - localMidnight(then)) / dayMs);
}

function shortDate(date: Date, now: Date, locale: string): string {
  const options: Intl.DateTimeFormatOptions = { month: "short", day: "numeric" };
  if (date.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return new Intl.DateTimeFormat(locale, options).format(date);
}

/** "Just now (14:05)", "3m ago (14:02)", "Today at …", "Yesterday at …", "12 Mar at …". */
export function formatSavedAt(value: DateLike, now: DateLike = Date.now()): string {
  const date = toDate(value);
  const current = toDate(now);
  if (Number.isNaN(date.getTime())) return translate("time.recently");
  const time = formatDate(date, { hour: "2-digit", minute: "2-digit" });
  const minutes = Math.floor((current.getTime() - date.getTime()) / 60_000);
  if (minutes < 1) return translate("time.justNowWithTime", { time });
  if (minutes < 60) return translate("time.minuteAgoShort", { count: minutes, time });
  const days = calendarDaysBetween(date, current);
  if (days === 0) return translate("time.todayWithTime", { time });
  if (days === 1) return translate("time.yesterdayWithTime", { time });
  return translate("time.atTime", { date: shortDate(date, current, localeOf()), time });
}

export function formatLastEdited(value: DateLike, now: DateLike = Date.now()): string {
  const date = toDate(value);
  const current = toDate(now);
  const days = calendarDaysBetween(date, current);
  if (days <= 0) return translate("time.lastEditedToday");
  if (days === 1) return translate("time.lastEditedYesterday");
  if (days <= 6) return translate("time.lastEditedWeekday", { weekday: formatDate(date, { weekday: "short" }) });
  return translate("time.lastEditedDate", { date: shortDate(date, current, localeOf()) });
}

/**
 * The first moment after `now` at which `formatRelativeTime(value)` may read differently, so a
 * label can sleep until then instead of polling: the next whole minute or hour since `value`,
 * else the next local midnight.
 */
export function relativeTimeChangesAt(value: DateLike, now: DateLike = Date.now()): number {
  const date = toDate(value);
  const current = toDate(now);
  const elapsed = current.getTime() - date.getTime();
  if (Number.isNaN(elapsed)) return Infinity;
  const minutes = Math.max(0, Math.floor(elapsed / 60_000));
  if (minutes < 60) return date.getTime() + (minutes + 1) * 60_000;
  const midnight = nextLocalDay(current.getTime());
  if (calendarDaysBetween(date, current) >= 1) return midnight;
  return Math.min(date.getTime() + (Math.floor(elapsed / 3_600_000) + 1) * 3_600_000, midnight);
}

export function formatRelativeTime(value: DateLike, now: DateLike = Date.now(), locale?: string): string {
  const date = toDate(value);
  const current = toDate(now);
  const elapsed = current.getTime() - date.getTime();
  const minutes = Math.floor(elapsed / 60_000);
  if (minutes < 1) return translate("time.justNow");
  if (minutes < 60) return plural("time.minuteAgo", minutes);
  const days = calendarDaysBetween(date, current);
  if (days < 1) return plural("time.hourAgo", Math.floor(elapsed / 3_600_000));
  if (days === 1) return translate("time.yesterday");
  if (days < 7) return plural("time.dayAgo", days);
  return shortDate(date, current, locale ?? localeOf());
}
