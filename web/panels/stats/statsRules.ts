import { countCharacters, countWords, readingMinutes } from "../../editor/header/counts";
import { proseOf } from "../../app/model/words";

export interface NoteDetails {
  words: number;
  characters: number;
  minutes: number;
  headings: number;
  tasksTotal: number;
  tasksDone: number;
}

/** The counts of the note details panel, all over the note's prose (no front matter, code or comments). */
export function noteDetails(text: string): NoteDetails {
  const prose = proseOf(text);
  const words = countWords(text);
  let headings = 0;
  let tasksTotal = 0;
  let tasksDone = 0;
  for (const line of prose.split(/\r?\n/)) {
    if (/^#{1,6}[ \t]+\S/.test(line)) headings++;
    const task = /^[ \t]*[-*+][ \t]+\[([ xX])\]/.exec(line);
    if (task) {
      tasksTotal++;
      if (task[1] !== " ") tasksDone++;
    }
  }
  return { words, characters: countCharacters(text), minutes: readingMinutes(words), headings, tasksTotal, tasksDone };
}
