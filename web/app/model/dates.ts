// Local calendar dates as "YYYY-MM-DD" keys, and the date rules of daily notes and task views.

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

export function localDateKey(date: Date = new Date()): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The next local midnight after `now`. */
export function nextLocalDay(now: number): number {
  const date = new Date(now);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1).getTime();
}

/** Noon of a key's local date, so daylight-saving changes never move the day. */
export function keyToDate(key: string): Date {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y, m - 1, d, 12);
}

export function addDays(key: string, n: number): string {
  const date = keyToDate(key);
  date.setDate(date.getDate() + n);
  return localDateKey(date);
}

export function isRealDate(year: number, month: number, day: number): boolean {
  const date = new Date(year, month - 1, day, 12);
  return date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day;
}

/** Whole calendar days from `from` to `to`. */
export function daysBetween(from: string, to: string): number {
  return Math.round((keyToDate(to).getTime() - keyToDate(from).getTime()) / 86_400_000);
}

export function normalizeDailyFolder(folder: string | null | undefined): string {
  return (folder ?? "").trim().replace(/^[/\\]+|[/\\]+$/g, "");
}

export function dailyNoteCandidates(key: string, folder: string): [nested: string, flat: string] {
  const [y, m, d] = key.split("-");
  const base = normalizeDailyFolder(folder);
  const prefix = base ? `${base}/` : "";
  return [`${prefix}${y}/${m}/${d}.md`, `${prefix}${key}.md`];
}

const flatName = /^(\d{4})-(\d{2})-(\d{2})\.md$/i;

export function dailyDateOf(rel: string, folder?: string | null): string | null {
  const segments = rel.replace(/\\/g, "/").split("/");
  const base = folder === undefined || folder === null ? null : normalizeDailyFolder(folder);
  const flat = flatName.exec(segments[segments.length - 1]);
  if (flat && isRealDate(+flat[1], +flat[2], +flat[3])) {
    const parent = segments.slice(0, -1).join("/");
    if (base === null || base === "" || parent === "" || parent === base || parent.startsWith(`${base}/`)) {
      return `${flat[1]}-${flat[2]}-${flat[3]}`;
    }
  }
  if (segments.length >= 3) {
    const [y, m, file] = segments.slice(-3);
    const day = /^(\d{2})\.md$/i.exec(file);
    if (/^\d{4}$/.test(y) && /^\d{2}$/.test(m) && day && isRealDate(+y, +m, +day[1])) {
      if (base === null || segments.slice(0, -3).join("/") === base) return `${y}-${m}-${day[1]}`;
    }
  }
  return null;
}

interface TreeLike {
  kind: string;
  rel: string;
  children?: TreeLike[];
}

export function dailyNoteDates(tree: TreeLike | null | undefined, folder = "Daily"): Set<string> {
  const dates = new Set<string>();
  const walk = (node: TreeLike) => {
    if (node.kind === "note") {
      const date = dailyDateOf(node.rel, folder);
      if (date) dates.add(date);
    }
    node.children?.forEach(walk);
  };
  if (tree) walk(tree);
  return dates;
}

export interface MonthCell {
  date: Date;
  dateStr: string;
  dayNumber: number;
  isCurrentMonth: boolean;
  isToday: boolean;
}

/** The cells of a month for weeks that begin on Monday, whole weeks only. */
export function monthGrid(year: number, month: number, today = localDateKey()): MonthCell[] {
  const first = new Date(year, month, 1, 12);
  const lead = (first.getDay() + 6) % 7;
  const daysInMonth = new Date(year, month + 1, 0, 12).getDate();
  const total = Math.ceil((lead + daysInMonth) / 7) * 7;
  const cells: MonthCell[] = [];
  for (let i = 0; i < total; i += 1) {
    const date = new Date(year, month, 1 - lead + i, 12);
    const dateStr = localDateKey(date);
    cells.push({ date, dateStr, dayNumber: date.getDate(), isCurrentMonth: date.getMonth() === month, isToday: dateStr === today });
  }
  return cells;
}

export function writingStreak(days: Record<string, number>, today: string, minimum = 1): { current: number; longest: number } {
  const counts = (key: string) => (days[key] ?? 0) >= minimum;
  let current = 0;
  let day = counts(today) ? today : addDays(today, -1);
  while (counts(day)) {
    current += 1;
    day = addDays(day, -1);
  }
  let longest = 0;
  for (const key of Object.keys(days).filter(counts).sort()) {
    if (counts(addDays(key, -1))) continue;
    let run = 0;
    for (let k = key; counts(k); k = addDays(k, 1)) run += 1;
    longest = Math.max(longest, run);
  }
  return { current, longest };
}

export function wordSeries(days: Record<string, number>, today: string, n: number): { date: string; words: number }[] {
  return Array.from({ length: n }, (_, i) => {
    const date = addDays(today, i - n + 1);
    return { date, words: days[date] ?? 0 };
  });
}

export interface TaskRecord {
  id: string;
  rel: string;
  noteTitle: string;
  folderRel?: string;
  lineNumber: number;
  rawLine?: string;
  text: string;
  completed: boolean;
  dueDate?: string | null;
  dueTime?: string | null;
  tags?: string[];
}

export interface TaskBuckets<T> {
  overdue: T[];
  today: T[];
  upcoming: T[];
  later: T[];
  someday: T[];
  doneToday: T[];
}

export function bucketTasks<T extends TaskRecord>(tasks: readonly T[], today: string, days = 7): TaskBuckets<T> {
  const b: TaskBuckets<T> = { overdue: [], today: [], upcoming: [], later: [], someday: [], doneToday: [] };
  const horizon = addDays(today, days);
  for (const task of tasks) {
    const due = task.dueDate ?? null;
    if (task.completed) {
      if (due === today) b.doneToday.push(task);
    } else if (!due) b.someday.push(task);
    else if (due < today) b.overdue.push(task);
    else if (due === today) b.today.push(task);
    else if (due <= horizon) b.upcoming.push(task);
    else b.later.push(task);
  }
  const byTitle = (a: T, c: T) => a.noteTitle.localeCompare(c.noteTitle) || a.lineNumber - c.lineNumber;
  const byDue = (a: T, c: T) =>
    (a.dueDate ?? "").localeCompare(c.dueDate ?? "") ||
    (a.dueTime ?? "99:99").localeCompare(c.dueTime ?? "99:99") ||
    byTitle(a, c);
  b.overdue.sort(byDue);
  b.today.sort(byDue);
  b.upcoming.sort(byDue);
  b.later.sort(byDue);
  b.someday.sort(byTitle);
  return b;
}

export function onThisDay(entries: readonly { rel: string; title: string }[], today: string): { rel: string; title: string; year: number }[] {
  const monthDay = today.slice(5);
  const year = Number(today.slice(0, 4));
  return entries
    .map((entry) => ({ entry, date: dailyDateOf(entry.rel) }))
    .filter(({ date }) => date !== null && date.slice(5) === monthDay && Number(date.slice(0, 4)) < year)
    .map(({ entry, date }) => ({ rel: entry.rel, title: entry.title, year: Number((date as string).slice(0, 4)) }))
    .sort((a, b) => b.year - a.year);
}

// The hours at which the greeting turns to the next one; a new day starts the first again.
const greetingHours = [5, 12, 18];

export function greetingKey(hour: number): string {
  if (hour < greetingHours[0]) return "home.greeting.stillUp";
  if (hour < greetingHours[1]) return "home.greeting.morning";
  if (hour < greetingHours[2]) return "home.greeting.afternoon";
  return "home.greeting.evening";
}

/** The first moment after `now` at which the greeting or the local date reads differently. */
export function nextGreetingOrDay(now: number): number {
  const date = new Date(now);
  const hour = greetingHours.find((h) => h > date.getHours());
  if (hour === undefined) return nextLocalDay(now);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate(), hour).getTime();
}

export function stripDueTokens(text: string): string {
  return text
    .replace(/(^|\s)(?:@|due:)\d{4}-\d{2}-\d{2}(?:T\d{2}:\d{2})?(?=\s|$|[,.;)])/g, "$1")
    .replace(/\u{1F4C5}\s*\d{4}-\d{2}-\d{2}(?:T\d{2}:\d{2})?/gu, "")
    .replace(/\s+/g, " ")
    .replace(/ ([,.;)])/g, "$1")
    .trim();
}
