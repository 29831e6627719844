import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { captureEntry } from "../../app/actions/capture";
import { draftAfterCapture, isSubmitKey } from "./captureRules";
import { useCaptureDraft } from "./useCaptureDraft";

describe("capture rules", () => {
  it.each([
    ["call Ann", "call Ann", ""],
    ["call Ann and Bo", "call Ann", " and Bo"],
    ["something else", "call Ann", "something else"],
  ])("a draft %j after capturing %j becomes %j", (draft, submitted, left) => expect(draftAfterCapture(draft, submitted)).toBe(left));

  it.each([
    [{ key: "Enter", shiftKey: false }, true],
    [{ key: "Enter", shiftKey: true }, false],
    [{ key: "Enter", shiftKey: false, isComposing: true }, false],
    [{ key: "Enter", shiftKey: false, keyCode: 229 }, false],
    [{ key: "a", shiftKey: false }, false],
  ])("%o submits: %s", (event, submits) => expect(isSubmitKey(event)).toBe(submits));

  it("formats tasks, timed lines and further lines", () => {
    const at = new Date(2026, 2, 4, 14, 5);
    expect(captureEntry("[] buy milk", at)).toBe("- [ ] buy milk");
    expect(captureEntry("call Ann", at)).toBe("- 14:05 call Ann");
    expect(captureEntry("first\nsecond", at)).toBe("- 14:05 first\n  second");
  });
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
