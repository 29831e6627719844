import { EMOJI_TABS, type EmojiRecord, type EmojiTabKey } from "./emojiData";

// What the picker's grid shows, and how the arrow keys move through it.

export interface EmojiCell {
  /** The emoji as shown and chosen (in the chosen tone where the record has one). */
  emoji: string;
  label: string;
}

export const kGridColumns = 8;

export function shownEmoji(record: EmojiRecord, tone: number): string {
  return (tone && record.skins?.find((skin) => skin.tone === tone)?.emoji) || record.emoji;
}

/** Every emoji the data holds, plain or toned, with its record. */
export function emojiIndex(data: readonly EmojiRecord[]): Map<string, EmojiRecord> {
  const index = new Map<string, EmojiRecord>();
  for (const record of data) {
    index.set(record.emoji, record);
    for (const skin of record.skins ?? []) index.set(skin.emoji, record);
  }
  return index;
}

export interface EmojiListQuery {
  data: readonly EmojiRecord[] | null;
  index: ReadonlyMap<string, EmojiRecord> | null;
  search: string;
  tab: EmojiTabKey;
  tone: number;
  recents: readonly string[];
}

export function emojiCells({ data, index, search, tab, tone, recents }: EmojiListQuery): EmojiCell[] {
  const q = search.trim().toLowerCase();
  const cell = (record: EmojiRecord) => ({ emoji: shownEmoji(record, tone), label: record.label });
  if (q) {
    return (data ?? [])
      .filter((r) => r.label.toLowerCase().includes(q) || r.tags.some((tag) => tag.toLowerCase().includes(q)))
      .map(cell);
  }
  if (tab === "recent") {
    // A recent emoji is shown as it was chosen, toned or not.
    const known = index ? recents.filter((emoji) => index.has(emoji)) : recents;
    return known.map((emoji) => ({ emoji, label: index?.get(emoji)?.label ?? emoji }));
  }
  const group = EMOJI_TABS.find((t) => t.key === tab)?.group;
  return (data ?? []).filter((r) => r.group === group).map(cell);
}

/** The grid position an arrow key moves the focus to (null: nothing focused, or no move). */
export function gridKeyTarget(key: string, focused: number | null, count: number, columns = kGridColumns): number | null {
  if (!count) return focused;
  switch (key) {
    case "ArrowRight":
      return focused === null ? 0 : (focused + 1) % count;
    case "ArrowLeft":
      return focused === null ? count - 1 : (focused - 1 + count) % count;
    case "ArrowDown":
      if (focused === null) return 0;
      return focused + columns < count ? focused + columns : focused;
    case "ArrowUp":
      if (focused === null) return null;
      return focused - columns >= 0 ? focused - columns : focused;
    default:
      return focused;
  }
}
