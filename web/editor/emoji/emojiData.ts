// The picker's emoji records, one data file per interface language, each loaded once per run.

export interface EmojiSkin {
  tone: number;
  emoji: string;
}

export interface EmojiRecord {
  emoji: string;
  label: string;
  group: number;
  order: number;
  /** Search words; the Indonesian file has the Indonesian ones first, then the English. */
  tags: string[];
  skins?: EmojiSkin[];
}

export type EmojiTabKey =
  | "recent" | "smileys-emotion" | "people-body" | "animals-nature" | "food-drink"
  | "travel-places" | "activities" | "objects" | "symbols" | "flags";

export const EMOJI_TABS: readonly { key: EmojiTabKey; group: number | null }[] = [
  { key: "recent", group: null },
  { key: "smileys-emotion", group: 0 },
  { key: "people-body", group: 1 },
  { key: "animals-nature", group: 3 },
  { key: "food-drink", group: 4 },
  { key: "travel-places", group: 5 },
  { key: "activities", group: 6 },
  { key: "objects", group: 7 },
  { key: "symbols", group: 8 },
  { key: "flags", group: 9 },
];

export const SKIN_TONES = [0, 1, 2, 3, 4, 5] as const;

type DataLanguage = "en" | "id";

// Written by scripts/gen-emoji.mjs; a glob keeps each file its own lazily loaded chunk.
const files = import.meta.glob<EmojiRecord[]>("./generated/*.json", { import: "default" });
const loads = new Map<DataLanguage, Promise<EmojiRecord[]>>();

export const emojiDataLanguage = (language: string): DataLanguage => (/^id/i.test(language) ? "id" : "en");

export function loadEmojiData(language: string): Promise<EmojiRecord[]> {
  const which = emojiDataLanguage(language);
  const known = loads.get(which);
  if (known) return known;
  const loader = files[`./generated/${which}.json`];
  const promise = loader ? loader() : Promise.reject(new Error(`no emoji data for ${which}`));
  // A failed load may be tried again the next time the picker opens.
  promise.catch(() => loads.delete(which));
  loads.set(which, promise);
  return promise;
}

const fontSheets = import.meta.glob("./generated/color-emoji.css");
let fontLoad: Promise<unknown> | null = null;

export function loadColorEmojiFont(): Promise<unknown> {
  fontLoad ??= (fontSheets["./generated/color-emoji.css"]?.() ?? Promise.resolve()).catch(() => undefined);
  return fontLoad;
}
