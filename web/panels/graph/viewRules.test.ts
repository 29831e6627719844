import { describe, expect, it } from "vitest";
import { buildHitGrid, fitCamera, hitTest, labelBudget, nodeColours, nodeFills, planLabels, zoomAt, type LabelInput } from "./viewRules";
import { groupColour } from "./graphModel";

describe("the camera", () => {
  it("fits the box within the pad and zoom limits, and falls back for empty canvases", () => {
    expect(fitCamera([0, 200], [0, 100], 512, 412, false)).toEqual({ x: 100, y: 50, k: 2 });
    expect(fitCamera([0, 1000], [0, 0], 1112, 500, false)).toEqual({ x: 500, y: 0, k: 1 });
    expect(fitCamera([0, 1000], [0, 0], 1044, 500, true).k).toBeCloseTo(1);
    expect(fitCamera([0, 100_000], [0, 0], 300, 300, false).k).toBe(0.1);
    expect(fitCamera([5], [5], 10, 10, false).k).toBe(0.1);
    expect(fitCamera([], [], 300, 300, false)).toEqual({ x: 0, y: 0, k: 1 });
    expect(fitCamera([1], [1], 0, 300, false)).toEqual({ x: 0, y: 0, k: 1 });
  });

  it("zooms at a point keeping the world point under it, within 0.1 to 4", () => {
    const cam = { x: 10, y: -5, k: 1 };
    const next = zoomAt(cam, 2, 300, 100, 400, 400);
    const world = (c: typeof cam, s: number, centre: number) => (s - 200) / c.k + centre;
    expect(next.k).toBe(2);
    expect(world(next, 300, next.x)).toBeCloseTo(world(cam, 300, cam.x));
    expect(world(next, 100, next.y)).toBeCloseTo(world(cam, 100, cam.y));
    expect(zoomAt({ x: 0, y: 0, k: 3 }, 10, 0, 0, 100, 100).k).toBe(4);
  });
});

describe("hit testing", () => {
  it("finds the node within its reach, the closest edge winning and the lower index on a tie", () => {
    const grid = buildHitGrid([100, 112, 300, 300, -500], [100, 100, 300, 300, 0], [5, 5, 5, 5, 5], 400, 400);
    expect(hitTest(grid, 101, 100)).toBe(0);
    expect(hitTest(grid, 111, 100)).toBe(1);
    expect(hitTest(grid, 106, 100)).toBe(0);
    expect(hitTest(grid, 300, 305)).toBe(2);
    expect(hitTest(grid, 100, 110)).toBe(-1);
    expect(hitTest(grid, -500, 0)).toBe(-1);
  });

  it("sizes cells to the largest reach, so a big node is found from a neighbouring cell", () => {
    const grid = buildHitGrid([60], [60], [70], 400, 400);
    expect(grid.cell).toBe(74);
    expect(hitTest(grid, 125, 60)).toBe(0);
  });
});

describe("labels", () => {
  const base = (n: number, over: Partial<LabelInput> = {}): LabelInput => ({
    sx: Array.from({ length: n }, (_, i) => 10 + (i % 10) * 80),
    sy: Array.from({ length: n }, (_, i) => 10 + Math.floor(i / 10) * 30),
    radii: Array.from({ length: n }, () => 4),
    titles: Array.from({ length: n }, (_, i) => `Note ${i}`),
    byDegree: Array.from({ length: n }, (_, i) => i),
    neighbors: Array.from({ length: n }, () => []),
    current: -1,
    hovered: -1,
    highlight: null,
    faded: () => false,
    compact: false,
    showLabels: true,
    k: 1,
    width: 800,
    height: 800,
    measure: (t) => t.length * 6,
    ...over,
  });
  const labelled = (input: LabelInput) => planLabels(input).map((l) => l.index);

  it.each([
    [0.01, 5],
    [0.1, 7],
    [0.5, 27],
    [1, 65],
    [3, 65],
  ])("the budget at zoom %d is %d", (k, budget) => expect(labelBudget(k)).toBe(budget));

  it("draws the budget's worth of labels by degree, skipping overlaps, but always the forced ones", () => {
    expect(labelled(base(100, { k: 0.1 }))).toEqual([0, 1, 2, 3, 4, 5, 6]);
    const crowded = base(4, { sx: [10, 12, 14, 16], sy: [10, 10, 10, 10], current: 3 });
    expect(labelled(crowded)).toEqual([3]);
    expect(labelled({ ...crowded, hovered: 2, neighbors: [[], [], [0], []] })).toEqual([3, 2, 0]);
    expect(labelled({ ...crowded, highlight: new Set([1]) })).toEqual([3, 1]);
  });

  it("labels a compact canvas wholly up to 12 nodes, beyond that only the current, hovered and highlighted", () => {
    expect(labelled(base(12, { compact: true }))).toHaveLength(12);
    const thirteen = base(13, { compact: true, current: 5, hovered: 7, highlight: new Set([9]) });
    expect(labelled(thirteen)).toEqual([5, 7, 9]);
  });

  it("cuts long titles and fades unforced labels of faded nodes", () => {
    const [label] = planLabels(base(1, { titles: ["A".repeat(30)], faded: () => true }));
    expect(label.text).toBe(`${"A".repeat(25)}…`);
    expect(label.alpha).toBe(0.35);
    expect(labelled(base(2, { sx: [-20, 100] }))).toEqual([1]);
  });
});

describe("node fills", () => {
  it("shares one colour between groups that draw alike and keeps the lists in order of their first node", () => {
    // Groups 7 and 9 both take the last palette colour; -1 and a muted colour equal to palette colour 0 merge too.
    const groups = [3, -1, 7, 9, 0, 3, -1];
    const colours = nodeColours(groups, groups.length, (g) => groupColour(g, "dark", "#CDB27B"));
    expect(colours.colours).toEqual(["#7FA3C7", "#CDB27B", "#E2572B"]);
    expect([...colours.ids]).toEqual([0, 1, 2, 2, 1, 0, 1]);

    const faded = [0, 0, 1, 0, 0, 1, 0];
    const fills = nodeFills(colours, faded, (i) => i !== 3);
    expect(fills).toEqual([
      { colour: "#7FA3C7", faded: false, nodes: [0] },
      { colour: "#CDB27B", faded: false, nodes: [1, 4, 6] },
      { colour: "#E2572B", faded: true, nodes: [2] },
      { colour: "#7FA3C7", faded: true, nodes: [5] },
    ]);
  });
});
