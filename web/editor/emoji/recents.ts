// The picker's memory in local storage: the recently chosen emoji and the skin tone.

export const kRecentIconsKey = "qm_recent_icons";
export const kSkinToneKey = "qm_emoji_skin_tone";
export const kMaxRecent = 36;

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readRecentIcons(): string[] {
  try {
    const parsed: unknown = JSON.parse(storage()?.getItem(kRecentIconsKey) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((item): item is string => typeof item === "string") : [];
  } catch {
    return [];
  }
}

/**
 * Puts a chosen emoji first in the recent list. With the data loaded (`known` given), an emoji
 * the data does not hold leaves the list as it was.
 */
export function rememberRecentIcon(emoji: string, known: ReadonlySet<string> | null): string[] {
  const list = readRecentIcons();
  if (known && !known.has(emoji)) return list;
  const next = [emoji, ...list.filter((item) => item !== emoji)].slice(0, kMaxRecent);
  try {
    storage()?.setItem(kRecentIconsKey, JSON.stringify(next));
  } catch {
    // A full or refused storage only loses the memory, never the choice.
  }
  return next;
}

export function readSkinTone(): number {
  try {
    const text = storage()?.getItem(kSkinToneKey) ?? "";
    return /^[0-5]$/.test(text) ? Number(text) : 0;
  } catch {
    return 0;
  }
}

export function saveSkinTone(tone: number): void {
  try {
    storage()?.setItem(kSkinToneKey, String(tone));
  } catch {
    // As above: the tone applies for this opening all the same.
  }
}
