import { describe, expect, it } from "vitest";
import { LoadPace, runSlice, type LoadSteps } from "./loadPace";

/**
 * A load on a simulated clock: `pieces` pieces of `chars` characters of `blocks` blocks each;
 * parsing costs `parseMs` a character, and a draw `fixedMs` plus `perBlockMs` a block plus
 * `perDrawnMs` for each block already in the note (the editor's walk over its blocks).
 */
function simulate(o: { pieces: number; chars: number; blocks: number; parseMs: number; fixedMs: number; perBlockMs: number; perDrawnMs: number }) {
  let clock = 0;
  let next = 0;
  let queued = 0;
  let drawn = 0;
  const steps: LoadSteps = {
    nextPiece: () => (next < o.pieces ? o.chars : null),
    parse: () => {
      next++;
      queued += o.blocks;
      clock += o.chars * o.parseMs;
    },
    queued: () => queued,
    draw: (count) => {
      expect(count).toBeGreaterThan(0);
      expect(count).toBeLessThanOrEqual(queued);
      clock += o.fixedMs + count * o.perBlockMs + drawn * o.perDrawnMs;
      queued -= count;
      drawn += count;
    },
  };
  const pace = new LoadPace();
  const slices: number[] = [];
  while (next < o.pieces || queued > 0) {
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

  it("does all that is left in one go when it has no limit to its time", () => {
    let parsed = 0;
    let drawnCount = 0;
    const pace = new LoadPace();
    runSlice(
      pace,
      {
        nextPiece: () => (parsed < 5 ? 1_000_000 : null),
        parse: () => void parsed++,
        queued: () => parsed * 100 - drawnCount,
        draw: (count) => void (drawnCount += count),
      },
      Infinity,
    );
    expect([parsed, drawnCount]).toEqual([5, 500]);
  });
});
