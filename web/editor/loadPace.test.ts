import { describe, expect, it } from "vitest";
import { LoadPace, runSlice, type LoadSteps } from "./loadPace";

/**
 * A load on a simulated clock: `pieces` pieces of `chars` characters of `blocks` blocks each, of
 * `size(piece)` positions (100 by default); parsing costs `parseMs` a character, and a draw
 * `fixedMs` plus `perBlockMs` a block, `perPositionMs` a position of its blocks, and `perDrawnMs`
 * for each block already in the note (the editor's walk over its blocks).
 */
function simulate(o: {
  pieces: number;
  chars: number;
  blocks: number;
  parseMs: number;
  fixedMs: number;
  perBlockMs: number;
  perDrawnMs: number;
  perPositionMs?: number;
  size?: (piece: number) => number;
}) {
  let clock = 0;
  let next = 0;
  let drawn = 0;
  const queue: number[] = [];
  const steps: LoadSteps = {
    nextPiece: () => (next < o.pieces ? o.chars : null),
    parse: () => {
      const size = o.size?.(next) ?? 100;
      next++;
      for (let i = 0; i < o.blocks; i++) queue.push(size);
      clock += o.chars * o.parseMs;
    },
    queued: { count: () => queue.length, size: (index) => queue[index] },
    draw: (count) => {
      expect(count).toBeGreaterThan(0);
      expect(count).toBeLessThanOrEqual(queue.length);
      const positions = queue.splice(0, count).reduce((a, b) => a + b, 0);
      clock += o.fixedMs + count * o.perBlockMs + positions * (o.perPositionMs ?? 0) + drawn * o.perDrawnMs;
      drawn += count;
    },
  };
  const pace = new LoadPace();
  const slices: number[] = [];
  while (next < o.pieces || queue.length > 0) {
    const at = clock;
    runSlice(pace, steps, 40, () => clock);
    slices.push(clock - at);
    if (slices.length > 100_000) throw new Error("the load never ends");
  }
  return { slices, drawn, total: clock };
}

describe("the pace of a long note's load", () => {
  // A piece of a few KiB holds dozens of blocks, each costly to draw: one piece a slice was the
  // long task. Whatever the costs, after a few slices to measure them each slice keeps near its
  // time, and the slices add up to little more than the work itself.
  it.each([
    { name: "blocks costly to draw", pieces: 240, chars: 4400, blocks: 54, parseMs: 0.004, fixedMs: 2, perBlockMs: 1.5, perDrawnMs: 0 },
    { name: "a walk of the note per draw", pieces: 240, chars: 4400, blocks: 54, parseMs: 0.003, fixedMs: 1, perBlockMs: 0.4, perDrawnMs: 0.001 },
    { name: "slow parsing, cheap blocks", pieces: 100, chars: 4000, blocks: 10, parseMs: 0.008, fixedMs: 1, perBlockMs: 0.1, perDrawnMs: 0 },
    { name: "everything cheap", pieces: 300, chars: 4000, blocks: 40, parseMs: 0.0005, fixedMs: 0.5, perBlockMs: 0.02, perDrawnMs: 0 },
    // The walk alone near the slice's time at the end: a few blocks a slice still, not one.
    { name: "a walk that fills the slice", pieces: 240, chars: 4400, blocks: 54, parseMs: 0.003, fixedMs: 1, perBlockMs: 0.4, perDrawnMs: 0.003, longest: 80 },
  ])("$name", ({ longest = 50, ...o }) => {
    const { slices, drawn, total } = simulate(o);
    expect(drawn).toBe(o.pieces * o.blocks);
    expect(Math.max(...slices.slice(3))).toBeLessThanOrEqual(longest);
    // No run of tiny draws, each paying for its walk of the note: the whole load takes at most
    // three times the parsing and drawing it does (a block a slice at the end took thirteen).
    const work = o.pieces * o.chars * o.parseMs + drawn * o.perBlockMs;
    expect(total).toBeLessThanOrEqual(3 * work);
  });

  // Each draw walks every block already drawn, so the draws must be few and full: with many small
  // ones the walks add up to a cost that grows with the square of the note. Four times the text
  // takes not much more than four times the time (draws that shared their slice with parsing
  // made it 4.7 times here, and 5.7 times in the browser).
  it("grows about linearly with the note though each draw walks the note", () => {
    // The costs of a MiB of text at its end: a walk of about 13 ms, 0.15 ms a block.
    const costs = { chars: 4400, blocks: 54, parseMs: 0.0015, fixedMs: 1, perBlockMs: 0.15, perDrawnMs: 0.001 };
    const quarter = simulate({ pieces: 60, ...costs });
    const whole = simulate({ pieces: 240, ...costs });
    expect(whole.total / quarter.total).toBeLessThanOrEqual(4.6);
  });

  // A slice drawing as many blocks of a long table as it drew short paragraphs took three times
  // its time: what a block costs follows its content.
  it.each([
    { name: "tables after paragraphs", size: (piece: number) => (piece < 20 ? 60 : 5000) },
    { name: "paragraphs and tables by turns", size: (piece: number) => (piece % 4 === 3 ? 5000 : 50) },
  ])("keeps each slice near its time with $name", ({ size }) => {
    const { slices } = simulate({ pieces: 60, chars: 4400, blocks: 40, parseMs: 0.0015, fixedMs: 1, perBlockMs: 0.05, perPositionMs: 0.0002, perDrawnMs: 0, size });
    expect(Math.max(...slices.slice(3))).toBeLessThanOrEqual(50);
  });

  it("does all that is left in one go when it has no limit to its time", () => {
    let parsed = 0;
    let drawnCount = 0;
    const pace = new LoadPace();
    runSlice(
      pace,
      {
        nextPiece: () => (parsed < 5 ? 1_000_000 : null),
        parse: () => void parsed++,
        queued: { count: () => parsed * 100 - drawnCount, size: () => 100 },
        draw: (count) => void (drawnCount += count),
      },
      Infinity,
    );
    expect([parsed, drawnCount]).toEqual([5, 500]);
  });
});
