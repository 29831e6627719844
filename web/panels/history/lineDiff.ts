// The line diff of the version history: what restoring a snapshot would add to and remove from
// the current text, with unchanged stretches folded down to one line of context each side.

export type DiffKind = "same" | "add" | "del";

export interface DiffLine {
  kind: DiffKind;
  text: string;
  /** A folded run of unchanged lines. */
  folded?: boolean;
}

export interface LineDiff {
  /** Null when the table would be too large to build. */
  lines: DiffLine[] | null;
  added: number;
  removed: number;
}

export const kMaxDiffCells = 4_000_000;

const split = (text: string) => (text === "" ? [] : text.split("\n"));

export function lineDiff(current: string, snapshot: string): LineDiff {
  const c = split(current);
  const s = split(snapshot);
  let prefix = 0;
  while (prefix < c.length && prefix < s.length && c[prefix] === s[prefix]) prefix += 1;
  let suffix = 0;
  while (suffix < c.length - prefix && suffix < s.length - prefix && c[c.length - 1 - suffix] === s[s.length - 1 - suffix]) suffix += 1;
  const a = c.slice(prefix, c.length - suffix);
  const b = s.slice(prefix, s.length - suffix);
  const width = b.length + 1;
  if ((a.length + 1) * width > kMaxDiffCells) return { lines: null, added: 0, removed: 0 };

  const table = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i -= 1) {
    for (let j = b.length - 1; j >= 0; j -= 1) {
      table[i * width + j] = a[i] === b[j] ? table[(i + 1) * width + j + 1] + 1 : Math.max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }

  const lines: DiffLine[] = c.slice(0, prefix).map((text) => ({ kind: "same", text }));
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      lines.push({ kind: "same", text: a[i] });
      i += 1;
      j += 1;
    } else if (table[(i + 1) * width + j] >= table[i * width + j + 1]) lines.push({ kind: "del", text: a[i++] });
    else lines.push({ kind: "add", text: b[j++] });
  }
  while (i < a.length) lines.push({ kind: "del", text: a[i++] });
  while (j < b.length) lines.push({ kind: "add", text: b[j++] });
  for (const text of c.slice(c.length - suffix)) lines.push({ kind: "same", text });
  return { lines, added: lines.filter((l) => l.kind === "add").length, removed: lines.filter((l) => l.kind === "del").length };
}

/** Keeps every line next to a change; each other run becomes one folded line. */
export function foldContext(lines: readonly DiffLine[]): DiffLine[] {
  const keep = lines.map((l, i) => l.kind !== "same" || lines[i - 1]?.kind === "add" || lines[i - 1]?.kind === "del" || lines[i + 1]?.kind === "add" || lines[i + 1]?.kind === "del");
  const out: DiffLine[] = [];
  let run = 0;
  const flush = () => {
    if (run > 0) out.push({ kind: "same", text: `${run} unchanged ${run === 1 ? "line" : "lines"}`, folded: true });
    run = 0;
  };
  lines.forEach((line, i) => {
    if (keep[i]) {
      flush();
      out.push(line);
    } else run += 1;
  });
  flush();
  return out;
}
