import { formatNumber } from "../i18n/translate";
import type { Language } from "../i18n/translate";

// The name check of files and folders (the core's rules, so problems show while typing) and
// byte counts for people.

export type NameCheck = { valid: true } | { valid: false; error: string };

const forbidden = ["\\", "/", ":", "*", "?", '"', "<", ">", "|"];
const reserved = new Set([
  "CON",
  "PRN",
  "AUX",
  "NUL",
  "CONIN$",
  "CONOUT$",
  ...Array.from({ length: 10 }, (_, i) => `COM${i}`),
  ...Array.from({ length: 10 }, (_, i) => `LPT${i}`),
]);

export function validateEntryName(name: string): NameCheck {
  if (name.trim() === "") return { valid: false, error: "Name cannot be empty" };
  if (name !== name.trim()) return { valid: false, error: "Name cannot start or end with spaces" };
  if (name.startsWith(".")) return { valid: false, error: "Name cannot start with a period" };
  if (name.endsWith(".")) return { valid: false, error: "Name cannot end with a period" };
  if (name.length > 200 || [...name].length > 200) return { valid: false, error: "Name cannot exceed 200 characters" };
  if (forbidden.some((ch) => name.includes(ch))) {
    return { valid: false, error: `Name cannot contain ${forbidden.join(" ")}` };
  }
  const stem = name
    .split(".")[0]
    .trimEnd()
    .replace(/¹/g, "1")
    .replace(/²/g, "2")
    .replace(/³/g, "3")
    .toUpperCase();
  if (reserved.has(stem)) return { valid: false, error: `'${name}' is a reserved Windows filename` };
  return { valid: true };
}

/** Checks each segment of a folder path such as the daily-notes folder. */
export function validateEntryPath(path: string): NameCheck {
  for (const segment of path.split(/[/\\]/).filter(Boolean)) {
    const check = validateEntryName(segment);
    if (!check.valid) return check;
  }
  return { valid: true };
}

const units = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(bytes: number, language?: Language): string {
  if (bytes === 0) return "0 B";
  const power = Math.min(units.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = Math.round((bytes / 1024 ** power) * 10) / 10;
  return `${formatNumber(value, { maximumFractionDigits: 1 }, language)} ${units[power]}`;
}
