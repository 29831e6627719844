import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { draftAfterCapture } from "./captureRules";
import { useCaptureDraft } from "./useCaptureDraft";

describe("capture rules", () => {
  it.each([
    ["call Ann", "call Ann", ""],
    ["call Ann and Bo", "call Ann", " and Bo"],
    ["something else", "call Ann", "something else"],
  ])("a draft %j after capturing %j becomes %j", (draft, submitted, left) => expect(draftAfterCapture(draft, submitted)).toBe(left));
});

describe("the capture field", () => {
  function setup(results: boolean[]) {
    const captured: string[] = [];
    const pending: ((ok: boolean) => void)[] = [];
    const capture = (text: string) =>
      new Promise<boolean>((resolve) => {
        captured.push(text);
        pending.push(() => resolve(results.shift() ?? true));
      });
    const hook = renderHook(() => useCaptureDraft(capture));
    const finish = async () => {
      await act(async () => {
        pending.shift()?.(true);
        await Promise.resolve();
      });
    };
    return { hook, captured, finish };
  }

  it("merges presses during a capture into one more capture of what was typed meanwhile", async () => {
    const { hook, captured, finish } = setup([true, true]);
    act(() => hook.result.current.setDraft("call Ann"));
    act(() => void hook.result.current.submit());
    act(() => void hook.result.current.submit());
    expect(captured).toEqual(["call Ann"]);
    act(() => hook.result.current.setDraft("call Ann\nbuy milk"));
    act(() => void hook.result.current.submit());
    await finish();
    expect(captured).toEqual(["call Ann", "\nbuy milk"]);
    await finish();
    expect(hook.result.current.draft).toBe("");
    expect(captured).toHaveLength(2);
  });

  it("keeps the draft after a failed capture and drops the wish for another", async () => {
    const { hook, captured, finish } = setup([false]);
    act(() => hook.result.current.setDraft("note"));
    act(() => void hook.result.current.submit());
    act(() => void hook.result.current.submit());
    await finish();
    expect(hook.result.current.draft).toBe("note");
    expect(captured).toEqual(["note"]);
    expect(hook.result.current.submitting).toBe(false);
  });

  it("does nothing for a blank draft", () => {
    const { hook, captured } = setup([]);
    act(() => hook.result.current.setDraft("   "));
    act(() => void hook.result.current.submit());
    expect(captured).toEqual([]);
  });
});
