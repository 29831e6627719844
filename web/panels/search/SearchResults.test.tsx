import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { commands } from "../../app/core/commands";
import type { SearchHit } from "../../app/core/records";
import { SearchResults } from "./SearchResults";

const hit = (i: number): SearchHit => ({ rel: `n${i}.md`, name: `n${i}.md`, folderRel: "", line: 2, start: 0, end: 3, snippet: "fox <b>x</b>", kind: "body", score: 1 });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it("draws a long answer in two steps and never as live markup", async () => {
  vi.spyOn(commands, "searchVault").mockResolvedValue(Array.from({ length: 30 }, (_, i) => hit(i)));
  const { container } = render(<SearchResults query="fox" />);
  await act(async () => void (await vi.advanceTimersByTimeAsync(160)));
  expect(screen.getByText("30 notes · 30 matches")).toBeTruthy();
  const groups = () => container.querySelectorAll(".qm-search-group").length;
  expect(groups()).toBeLessThan(30);
  await act(async () => void (await vi.advanceTimersByTimeAsync(50)));
  expect(groups()).toBe(30);
  expect(container.querySelector(".qm-search-line b")).toBeNull();
  expect(container.querySelector(".qm-search-line")?.textContent).toBe("fox <b>x</b>");
});

it("says when more notes match than the first 150, and how to narrow the search", async () => {
  const hint = /More notes match than the first 150 shown here/;
  for (const [count, shown] of [[150, true], [149, false]] as const) {
    vi.spyOn(commands, "searchVault").mockResolvedValue(Array.from({ length: count }, (_, i) => hit(i)));
    const { unmount } = render(<SearchResults query={`fox${count}`} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(160)));
    await act(async () => void (await vi.advanceTimersByTimeAsync(50)));
    expect(screen.queryByText(hint) !== null).toBe(shown);
    unmount();
  }
});
