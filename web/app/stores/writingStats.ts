// What the notes store tells the writing statistics: the word count a note starts from when it
// is loaded (counted when the page is idle, or at the first save before that: a long note opens
// before its words are counted), and the count after each save. The statistics module registers
// its handlers; until then the calls go nowhere.

export interface WritingStatsSink {
  setBaseline(rel: string, words: number | (() => number)): void;
  recordSave(rel: string, words: number): void;
  addCaptured(words: number): void;
}

let sink: WritingStatsSink = { setBaseline: () => undefined, recordSave: () => undefined, addCaptured: () => undefined };

export function registerWritingStats(next: WritingStatsSink): void {
  sink = next;
}

export const writingStats = {
  setBaseline: (rel: string, words: number | (() => number)) => sink.setBaseline(rel, words),
  recordSave: (rel: string, words: number) => sink.recordSave(rel, words),
  addCaptured: (words: number) => sink.addCaptured(words),
};
