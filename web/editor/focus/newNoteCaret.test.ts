import { afterEach, describe, expect, it, vi } from "vitest";
import { holdKeys, releaseHeldKeys, takeHeldText } from "../../app/ui/heldKeys";
import { dropHeldKeys, holdTypedKeys } from "./newNoteCaret";

afterEach(() => {
  dropHeldKeys();
  vi.useRealTimers();
  document.body.replaceChildren();
});

/** Presses keys on `target` the way the page receives them; answers which ones went through. */
function press(target: HTMLElement, keys: (string | KeyboardEventInit)[]): string[] {
  const through: string[] = [];
  const listen = (e: KeyboardEvent) => through.push(e.key);
  target.addEventListener("keydown", listen);
  for (const k of keys) target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...(typeof k === "string" ? { key: k } : k) }));
  target.removeEventListener("keydown", listen);
  return through;
}

describe("keys typed while a note or a field is on its way", () => {
  it("are all kept from the note that still has the focus, shortcuts and Backspace included", () => {
    const old = document.body.appendChild(document.createElement("div"));
    old.contentEditable = "true";
    holdTypedKeys();
    const through = press(old, ["a", "b", "x", "Backspace", "Enter", "c", "Shift", { key: "s", ctrlKey: true }, "Escape"]);
    expect(through).toEqual(["Shift"]);
    expect(takeHeldText()).toBe("ab\nc");
    expect(press(old, ["d"])).toEqual(["d"]);
  });

  it("are forgotten when nothing takes them in time", () => {
    vi.useFakeTimers();
    const body = document.body.appendChild(document.createElement("div"));
    holdTypedKeys();
    expect(press(body, ["q"])).toEqual([]);
    vi.advanceTimersByTime(5_000);
    expect(press(body, ["r"])).toEqual(["r"]);
    expect(takeHeldText()).toBe("");
  });

  it("go into the field that takes the focus, in order, with the keys typed while they are typed", async () => {
    const note = document.body.appendChild(document.createElement("textarea"));
    note.focus();
    holdKeys("field");
    press(note, ["S", "w", "x", "Backspace", "4"]);
    const field = document.body.appendChild(document.createElement("input"));
    const entered: string[] = [];
    field.addEventListener("keydown", (e) => e.key === "Enter" && entered.push(field.value));
    field.focus();
    press(note, ["Enter"]);
    await vi.waitFor(() => expect(entered).toEqual(["Sw4"]));
    expect(note.value).toBe("");
    expect(field.value).toBe("Sw4");
  });

  it("pass to a hold begun by one of them: what follows Enter waits for the note it opens", async () => {
    const field = document.body.appendChild(document.createElement("input"));
    holdKeys("field");
    press(document.body, ["a", "Enter", "b", "c"]);
    field.addEventListener("keydown", (e) => e.key === "Enter" && holdTypedKeys());
    releaseHeldKeys(field);
    await vi.waitFor(() => expect(field.value).toBe("a"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(field.value).toBe("a");
    expect(takeHeldText()).toBe("bc");
  });
});
