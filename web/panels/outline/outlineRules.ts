// The headings of a note as the outline lists them.

export interface OutlineHeading {
  id: string;
  level: number;
  text: string;
  line: number;
  /** How many earlier headings read the same, so the editor can tell repeats apart. */
  index: number;
}

/** A heading's text as it reads: links as their shown text, paired formatting marks dropped. */
export function cleanHeadingText(text: string): string {
  return text
    .trim()
    .replace(/\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_all, target: string, alias?: string) => alias ?? target)
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/~~(.+?)~~/g, "$1")
    .replace(/\*\*(.+?)\*\*/g, "$1")
    .replace(/\*(.+?)\*/g, "$1")
    .replace(/__(.+?)__/g, "$1")
    .replace(/_(.+?)_/g, "$1")
    .replace(/==(.+?)==/g, "$1")
    .replace(/`(.+?)`/g, "$1");
}

// Where a line may open a fence or a heading: white space, then ``` or #. Only the lines found so
// are looked at, so that the outline of a long note costs one search through it after each pause
// rather than a split into all of its lines.
const kCandidate = /^[^\S\n]*(?:```|#)/gm;
const kHeading = /^(#{1,6})\s+(.*\S.*)$/;

export function outlineHeadings(text: string | null): OutlineHeading[] {
  if (!text || !text.includes("#")) return [];
  const headings: OutlineHeading[] = [];
  const seen = new Map<string, number>();
  let inCode = false;
  // The line number of `countedTo`, which only moves forward.
  let lineNo = 0;
  let countedTo = 0;
  let lastStart = -1;
  for (const m of text.matchAll(kCandidate)) {
    // A line is what lies between line feeds, as a split at them makes it (a CR before the LF
    // goes with the break); the search also stops after other line ends, within such a line.
    const start = text.lastIndexOf("\n", m.index - 1) + 1;
    if (start === lastStart) continue;
    lastStart = start;
    for (let nl = text.indexOf("\n", countedTo); nl !== -1 && nl < start; nl = text.indexOf("\n", nl + 1)) lineNo++;
    countedTo = start;
    let end = text.indexOf("\n", start);
    if (end === -1) end = text.length;
    else if (text.charCodeAt(end - 1) === 13) end--;
    const line = text.slice(start, end);
    const trimmed = line.trim();
    if (trimmed.startsWith("```")) {
      inCode = !inCode;
      continue;
    }
    if (inCode || !trimmed.startsWith("#")) continue;
    const match = kHeading.exec(line);
    if (!match) continue;
    const headingText = cleanHeadingText(match[2]);
    const key = headingText.trim().toLowerCase();
    const index = seen.get(key) ?? 0;
    seen.set(key, index + 1);
    headings.push({ id: `heading-${lineNo}-${match[1].length}`, level: match[1].length, text: headingText, line: lineNo + 1, index });
  }
  return headings;
}
