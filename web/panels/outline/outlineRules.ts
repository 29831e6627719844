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

export function outlineHeadings(text: string | null): OutlineHeading[] {
  if (!text || !text.includes("#")) return [];
  const headings: OutlineHeading[] = [];
  const seen = new Map<string, number>();
  let inCode = false;
  text.split(/\r?\n/).forEach((line, i) => {
    const trimmed = line.trim();
    if (trimmed.startsWith("```")) {
      inCode = !inCode;
      return;
    }
    if (inCode || !trimmed.startsWith("#")) return;
    const match = /^(#{1,6})\s+(.*\S.*)$/.exec(line);
    if (!match) return;
    const headingText = cleanHeadingText(match[2]);
    const key = headingText.trim().toLowerCase();
    const index = seen.get(key) ?? 0;
    seen.set(key, index + 1);
    headings.push({ id: `heading-${i}-${match[1].length}`, level: match[1].length, text: headingText, line: i + 1, index });
  });
  return headings;
}
