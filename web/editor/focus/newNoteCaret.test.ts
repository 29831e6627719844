import { afterEach, describe, expect, it, vi } from "vitest";
import { dropHeldKeys, holdTypedKeys, takeHeldKeys } from "./newNoteCaret";

afterEach(() => {
  dropHeldKeys();
  vi.useRealTimers();
  document.body.replaceChildren();
});

/** Presses keys on `target` the way the page receives them; answers which ones went through. */
function press(target: HTMLElement, keys: (string | KeyboardEventInit)[]): string[] {
  const through: string[] = [];
  target.addEventListener("keydown", (e) => through.push(e.key));
  for (const k of keys) target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...(typeof k === "string" ? { key: k } : k) }));
  return through;
}

describe("keys typed while a new note is made", () => {
  it("are kept from the note that still has the focus and handed over once", () => {
    const old = document.body.appendChild(document.createElement("div"));
    old.contentEditable = "true";
    holdTypedKeys();
    const through = press(old, ["a", "b", "x", "Backspace", "Enter", "c", "Shift", { key: "s", ctrlKey: true }, "Escape"]);
    expect(through).toEqual(["Shift", "s", "Escape"]);
    expect(takeHeldKeys()).toBe("ab\nc");
    expect(press(old, ["d"])).toEqual(["d"]);
    expect(takeHeldKeys()).toBe("");
  });

  it("leave fields and dialogs alone, and stop being held after a while", () => {
    vi.useFakeTimers();
    const field = document.body.appendChild(document.createElement("input"));
    const body = document.body.appendChild(document.createElement("div"));
    holdTypedKeys();
    expect(press(field, ["n"])).toEqual(["n"]);
    vi.advanceTimersByTime(5_000);
    expect(press(body, ["q"])).toEqual(["q"]);
    expect(takeHeldKeys()).toBe("");
  });
});
