import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commands } from "../../app/core/commands";
import type { SearchHit } from "../../app/core/records";
import { useIndexStore } from "../../app/stores/indexStore";
import { useSearchRun } from "./useSearchRun";

const hit = (rel: string): SearchHit => ({ rel, name: rel, folderRel: "", line: 1, start: 0, end: 1, snippet: "x", kind: "body", score: 1 });

describe("the search run", () => {
  let answers: Array<{ query: string; resolve: (hits: SearchHit[]) => void; reject: (e: unknown) => void }>;
  beforeEach(() => {
    vi.useFakeTimers();
    answers = [];
    vi.spyOn(commands, "searchVault").mockImplementation(
      (query: string) => new Promise<SearchHit[]>((resolve, reject) => answers.push({ query, resolve, reject })),
    );
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  const settle = async (ms = 0) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it("asks once per pause, with the text as typed, and never for blank text", async () => {
    const { result, rerender } = renderHook(({ q }) => useSearchRun(q), { initialProps: { q: "   " } });
    await settle(500);
    expect(answers).toEqual([]);
    expect(result.current).toEqual({ results: [], loading: false, failed: false });

    rerender({ q: "a" });
    await settle(40);
    rerender({ q: " ab" });
    expect(result.current.loading).toBe(true);
    await settle(159);
    expect(answers).toEqual([]);
    await settle(1);
    expect(answers.map((a) => a.query)).toEqual([" ab"]);
    expect(vi.mocked(commands.searchVault)).toHaveBeenCalledWith(" ab", 150);
    answers[0].resolve([hit("A.md")]);
    await settle();
    expect(result.current).toEqual({ results: [hit("A.md")], loading: false, failed: false });
  });

  it("drops an answer to an older text and shows a failure of the newest one", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { result, rerender } = renderHook(({ q }) => useSearchRun(q), { initialProps: { q: "old" } });
    await settle(160);
    rerender({ q: "new" });
    await settle(160);
    answers[0].resolve([hit("Old.md")]);
    await settle();
    expect(result.current.loading).toBe(true);
    answers[1].reject({ code: "io_error", message: "disk" });
    await settle();
    expect(result.current).toEqual({ results: [], loading: false, failed: true });
    expect(error).toHaveBeenCalledWith("Search error:", expect.anything());
  });

  it("searches again when the index finishes a refresh", async () => {
    renderHook(() => useSearchRun("fox"));
    await settle(160);
    answers[0].resolve([]);
    await settle();
    act(() => useIndexStore.setState({ loadedAt: Date.now() + 1 }));
    await settle(160);
    expect(answers.map((a) => a.query)).toEqual(["fox", "fox"]);
  });
});
