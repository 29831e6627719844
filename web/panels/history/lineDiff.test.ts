import { describe, expect, it } from "vitest";
import { foldContext, lineDiff } from "./lineDiff";

const marks = (current: string, snapshot: string) => lineDiff(current, snapshot).lines?.map((l) => `${{ same: " ", add: "+", del: "-" }[l.kind]}${l.text}`);

describe("version history line diff", () => {
  it.each([
    ["identical", "a\nb", "a\nb", 0, 0],
    ["one changed line", "a\nb\nc", "a\nB\nc", 1, 1],
    ["empty current", "", "a\nb", 2, 0],
    ["empty snapshot", "a", "", 0, 1],
    ["trailing newline differs", "a\n", "a", 0, 1],
  ])("%s: +%d -%d", (_name, current, snapshot, added, removed) => {
    expect(lineDiff(current, snapshot)).toMatchObject({ added, removed });
  });

  it("shows what restoring would remove and add, in order", () => {
    expect(marks("a\nx\ny\nd", "a\ny\nz\nd")).toEqual([" a", "-x", " y", "+z", " d"]);
  });

  it("gives up past four million table cells but not below", () => {
    const many = (n: number, tag: string) => Array.from({ length: n }, (_, i) => `${tag}${i}`).join("\n");
    expect(lineDiff(many(2000, "a"), many(2000, "b")).lines).toBeNull();
    expect(lineDiff(`same\n${many(1999, "a")}\nsame`, `same\n${many(1999, "b")}\nsame`).lines).toHaveLength(4000);
  });

  it("folds a long note down to the hunk with one line of context each side", () => {
    const base = Array.from({ length: 1000 }, (_, i) => `line ${i}`);
    const changed = base.map((l, i) => (i >= 500 && i < 510 ? `changed ${i}` : l));
    const { lines, added, removed } = lineDiff(base.join("\n"), changed.join("\n"));
    expect([added, removed]).toEqual([10, 10]);
    const folded = foldContext(lines!);
    expect(folded.filter((l) => l.folded).map((l) => l.text)).toEqual(["499 unchanged lines", "489 unchanged lines"]);
    expect(folded).toHaveLength(1 + 1 + 20 + 1 + 1);
    expect(foldContext([{ kind: "same", text: "a" }, { kind: "same", text: "b" }, { kind: "add", text: "c" }])).toEqual([
      { kind: "same", text: "1 unchanged line", folded: true },
      { kind: "same", text: "b" },
      { kind: "add", text: "c" },
    ]);
  });
});
