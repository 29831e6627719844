// How much of a long note one slice of its load takes on. A slice either parses pieces of the
// text into blocks or draws blocks parsed before; parsing costs about so much per character and
// drawing so much per block and per position of its content (a table of fifty rows against a line
// of text), measured on this machine as the load goes. Drawing a whole piece at once was the long
// task: a piece of a few KiB can hold a hundred blocks (tables, code), more than a slice may draw.
// Each draw also walks every block already in the note (the editor's update of its children), a
// cost that grows as the note fills: a slice that draws does nothing else, and draws as much as
// its time allows, so that the load makes few draws and stays about linear.

/** The fewest blocks a slice draws, while so many are parsed. */
export const kMinDraw = 16;

/** What drawing a block costs beyond its content, in positions of content. */
const kBlockWeight = 40;

/**
 * The share of a slice's time that its draw plans for: the rest is room for what a draw cannot
 * foresee, such as a collection of the garbage the load leaves, which runs in whichever task it
 * falls on (a draw of a whole slice then went past 100 ms).
 */
const kDrawShare = 0.75;

/** What a slice is allowed to do next, from what the last ones cost. */
export class LoadPace {
  // Per character parsed and per unit of weight drawn (a block's positions and its own share),
  // in ms; a first guess until measured. The cost of drawing is that of whole draws, their walk
  // of the note included.
  private parseMsPerChar = 0.004;
  private drawMsPerWeight = 0.005;

  /**
   * Whether a slice of `budgetMs` starts by drawing, with the queued blocks of `sizes` (parsed,
   * not yet drawn) and `more` pieces left to parse: once they fill its time, or when nothing is
   * left to parse.
   */
  drawsNow(sizes: QueuedSizes, more: boolean, budgetMs: number): boolean {
    return sizes.count() > 0 && (!more || this.fills(sizes, budgetMs));
  }

  /**
   * Whether a slice of `budgetMs` that has run `elapsedMs` parses a piece of `chars` characters,
   * with the queued blocks of `sizes`: while they would not fill a slice's drawing and the piece
   * fits in its time.
   */
  parseNext(elapsedMs: number, chars: number, sizes: QueuedSizes, budgetMs: number): boolean {
    return !this.fills(sizes, budgetMs) && elapsedMs + chars * this.parseMsPerChar <= budgetMs;
  }

  /** How many of the queued blocks of `sizes` a slice of `budgetMs` draws, and their weight. */
  drawCount(sizes: QueuedSizes, budgetMs: number): { count: number; weight: number } {
    const queued = sizes.count();
    let room = (kDrawShare * budgetMs) / this.drawMsPerWeight;
    let count = 0;
    let weight = 0;
    for (; count < queued; count++) {
      const w = sizes.size(count) + kBlockWeight;
      if (count >= kMinDraw && w > room) break;
      room -= w;
      weight += w;
    }
    return { count, weight };
  }

  parsed(chars: number, ms: number): void {
    if (chars > 0 && ms > 0) this.parseMsPerChar = blend(this.parseMsPerChar, ms / chars);
  }

  /** Learns from a draw of blocks of `weight` (as `drawCount` gave it) that took `ms`. */
  drawn(weight: number, ms: number): void {
    if (weight > 0 && ms > 0) this.drawMsPerWeight = blend(this.drawMsPerWeight, ms / weight);
  }

  // Whether the queued blocks would take a slice's time to draw, or are a few blocks at least
  // where the walk of the note alone nears it, so that the load's end is not drawn a block a slice.
  private fills(sizes: QueuedSizes, budgetMs: number): boolean {
    const queued = sizes.count();
    const drawMs = kDrawShare * budgetMs;
    if (queued >= kMinDraw && kMinDraw * kBlockWeight * this.drawMsPerWeight >= drawMs) return true;
    let room = drawMs / this.drawMsPerWeight;
    for (let i = 0; i < queued && room > 0; i++) room -= sizes.size(i) + kBlockWeight;
    return room <= 0;
  }
}

/** The blocks parsed and not yet drawn, in the note's order. */
export interface QueuedSizes {
  count(): number;
  /** The size in the note (its positions) of the queued block at `index`, 0 being the next drawn. */
  size(index: number): number;
}

// A slow slice counts at once; a fast one lowers the estimate only half way, since one cheap
// slice (short paragraphs) says little about the next (tables).
function blend(was: number, now: number): number {
  return now > was ? now : (was + now) / 2;
}

/** The work of a long note's load, a slice at a time. */
export interface LoadSteps {
  /** The characters of the next piece of text to parse; null once every piece is parsed. */
  nextPiece(): number | null;
  /** Parses the next piece, putting its blocks at the end of the queue. */
  parse(): void;
  /** The blocks parsed and not yet in the editor. */
  queued: QueuedSizes;
  /** Puts the first `count` queued blocks at the end of the editor's note. */
  draw(count: number): void;
}

/** Runs one slice of about `budgetMs` (everything left with Infinity), and learns from its cost. */
export function runSlice(pace: LoadPace, steps: LoadSteps, budgetMs: number, now: () => number = () => performance.now()): void {
  const started = now();
  if (budgetMs === Infinity) {
    for (; steps.nextPiece() !== null; ) steps.parse();
    if (steps.queued.count()) steps.draw(steps.queued.count());
    return;
  }
  if (!pace.drawsNow(steps.queued, steps.nextPiece() !== null, budgetMs)) {
    // A slice that parses parses a piece at least, however long it is; what it parses is drawn
    // by the slices after it, each with its whole time for it.
    for (let chars = steps.nextPiece(), first = true; chars !== null && (first || pace.parseNext(now() - started, chars, steps.queued, budgetMs)); chars = steps.nextPiece(), first = false) {
      const at = now();
      steps.parse();
      pace.parsed(chars, now() - at);
    }
    return;
  }
  const { count, weight } = pace.drawCount(steps.queued, budgetMs);
  const at = now();
  steps.draw(count);
  pace.drawn(weight, now() - at);
}
