// The version label of a build or a release, and the order of two versions.

/** The second dot-separated part as a decimal integer; 0 when missing or not a number. */
function minorOf(version: string): number {
  const part = version.split(".")[1] ?? "";
  return /^\d+$/.test(part) ? Number(part) : 0;
}

/**
 * "V 0." with the minor number in at least three digits, then the day, month and two-digit year
 * of a year-month-day date, or " (dev)" without one. The major number is never shown.
 */
export function formatVersionLabel(version: string, date?: string | null): string {
  const minor = String(minorOf(version)).padStart(3, "0");
  const parts = /^(\d{4})-(\d{2})-(\d{2})/.exec(date ?? "");
  return parts ? `V 0.${minor}.${parts[3]}${parts[2]}${parts[1].slice(2)}` : `V 0.${minor} (dev)`;
}

/** Whether `candidate` comes after `running`, comparing major, minor and patch as numbers. */
export function isNewerVersion(candidate: string, running: string): boolean {
  if (candidate === running) return false;
  const numbers = (v: string) => {
    const parts = v.split(".");
    return [0, 1, 2].map((i) => (/^\d+$/.test(parts[i] ?? "") ? Number(parts[i]) : 0));
  };
  const a = numbers(candidate);
  const b = numbers(running);
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
}
