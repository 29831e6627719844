// What the notes store tells the writing statistics: the word count a note starts from when it
// is loaded, and the count after each save. The statistics module registers its handlers; until
// then the calls go nowhere.

export interface WritingStatsSink {
  setBaseline(rel: string, words: number): void;
  recordSave(rel: string, words: number): void;
  addCaptured(words: number): void;
}

let sink: WritingStatsSink = { setBaseline: () => undefined, recordSave: () => undefined, addCaptured: () => undefined };

export function registerWritingStats(next: WritingStatsSink): void {
  sink = next;
}

export const writingStats = {
  setBaseline: (rel: string, words: number) => sink.setBaseline(rel, words),
  recordSave: (rel: string, words: number) => sink.recordSave(rel, words),
  addCaptured: (words: number) => sink.addCaptured(words),
};
