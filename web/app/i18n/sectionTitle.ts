import { isNoteCard } from "../model/sections";
import { translate, type Language } from "./translate";

/** A section's title in the interface language; a note card, or a section the tables do not know, keeps its own. */
export function sectionTitle(section: { id: string; title: string }, language?: Language): string {
  if (isNoteCard(section.id)) return section.title;
  const key = `sectionTitles.${section.id}`;
  const text = translate(key, undefined, language);
  return text === key ? section.title : text;
}
