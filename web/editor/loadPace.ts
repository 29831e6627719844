// How much of a long note one slice of its load takes on. A slice parses pieces of the text into
// blocks and then draws some of the blocks parsed so far; both cost about so much per character or
// per block on this machine, measured as the load goes. Drawing a whole piece at once was the long
// task: a piece of a few KiB can hold a hundred blocks (tables, code), more than a slice may draw.

/** The fewest blocks a slice draws, while so many are parsed. */
export const kMinDraw = 16;

/** What a slice is allowed to do next, from what the last ones cost. */
export class LoadPace {
  // Per character parsed and per block drawn, in ms; a first guess until measured.
  private parseMsPerChar = 0.004;
  private drawMsPerBlock = 0.5;

  /**
   * Whether a slice of `budgetMs` that has run `elapsedMs` parses a piece of `chars` characters,
   * with `queued` blocks parsed and not yet drawn: only while they would not fill its drawing, and
   * in the first half of its time unless nothing is left to draw. Always with no limit to the time.
   */
  parseNext(elapsedMs: number, chars: number, queued: number, budgetMs: number): boolean {
    if (budgetMs === Infinity) return true;
    if (queued === 0) return true;
    if (queued >= this.drawable(budgetMs)) return false;
    return elapsedMs + chars * this.parseMsPerChar <= budgetMs / 2;
  }

  /** How many of `queued` blocks a slice of `budgetMs` that has run `elapsedMs` draws. */
  drawCount(elapsedMs: number, queued: number, budgetMs: number): number {
    if (budgetMs === Infinity) return queued;
    // A slice whose parse took the time still draws a share, so that drawing keeps up.
    const left = Math.max(budgetMs - elapsedMs, budgetMs / 4);
    // Each draw also walks every block of the note once, which a long note makes costly: a few
    // blocks at least, so that the load is not drawn a block a slice at its end.
    return Math.min(queued, Math.max(kMinDraw, Math.floor(left / this.drawMsPerBlock)));
  }

  parsed(chars: number, ms: number): void {
    if (chars > 0 && ms > 0) this.parseMsPerChar = blend(this.parseMsPerChar, ms / chars);
  }

  drawn(blocks: number, ms: number): void {
    if (blocks > 0 && ms > 0) this.drawMsPerBlock = blend(this.drawMsPerBlock, ms / blocks);
  }

  private drawable(budgetMs: number): number {
    return Math.max(1, Math.floor(budgetMs / this.drawMsPerBlock));
  }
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
  /** How many blocks are parsed and not yet in the editor. */
  queued(): number;
  /** Puts the first `count` queued blocks at the end of the editor's note. */
  draw(count: number): void;
}

/** Runs one slice of about `budgetMs` (everything left with Infinity), and learns from its cost. */
export function runSlice(pace: LoadPace, steps: LoadSteps, budgetMs: number, now: () => number = () => performance.now()): void {
  const started = now();
  for (let chars = steps.nextPiece(); chars !== null && pace.parseNext(now() - started, chars, steps.queued(), budgetMs); chars = steps.nextPiece()) {
    const at = now();
    steps.parse();
    pace.parsed(chars, now() - at);
  }
  const queued = steps.queued();
  if (!queued) return;
  const count = pace.drawCount(now() - started, queued, budgetMs);
  const at = now();
  steps.draw(count);
  pace.drawn(count, now() - at);
}
