import { formatNumber, type Language } from "../i18n/translate";

// How the storage panel writes sizes and how full a location is.

const units = ["B", "KB", "MB", "GB", "TB"];

/** Bytes in units of 1,024, rounded to one decimal and written as a number of the language. */
export function formatSize(bytes: number, language?: Language): string {
  if (!(bytes > 0)) return "0 B";
  const index = Math.min(units.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = Math.round((bytes / 1024 ** index) * 10) / 10;
  return `${formatNumber(value, { maximumFractionDigits: 1 }, language)} ${units[index]}`;
}

/** The share of the allocation in use, in whole percent, at most 100. */
export function usedPercent(used: number, allocated: number): number {
  if (!(allocated > 0)) return 100;
  return Math.min(100, Math.round((used / allocated) * 100));
}
