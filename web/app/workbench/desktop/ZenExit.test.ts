import { afterEach, describe, expect, it } from "vitest";
import { escapeLeavesZen } from "./ZenExit";

afterEach(() => document.body.replaceChildren());

const press = (init: KeyboardEventInit) => new KeyboardEvent("keydown", { cancelable: true, ...init });

describe("Escape in zen mode", () => {
  it("leaves it unless something nearer took the key or it has modifiers", () => {
    expect(escapeLeavesZen(press({ key: "Escape" }))).toBe(true);
    expect(escapeLeavesZen(press({ key: "Escape", shiftKey: true }))).toBe(false);
    expect(escapeLeavesZen(press({ key: "Enter" }))).toBe(false);
    const taken = press({ key: "Escape" });
    taken.preventDefault();
    expect(escapeLeavesZen(taken)).toBe(false);
  });

  it("leaves it from the note's surface, which marks every Escape as handled, unless its find bar or a menu is open", () => {
    const surface = document.body.appendChild(document.createElement("div"));
    surface.className = "ProseMirror";
    const fromSurface = () => {
      const event = press({ key: "Escape", bubbles: true });
      surface.addEventListener("keydown", (e) => e.preventDefault(), { once: true });
      surface.dispatchEvent(event);
      return event;
    };
    expect(escapeLeavesZen(fromSurface())).toBe(true);
    const find = document.body.appendChild(document.createElement("div"));
    find.setAttribute("role", "search");
    find.getClientRects = () => [new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList;
    expect(escapeLeavesZen(fromSurface())).toBe(false);
  });

  it("closes an open dialog first, while a hidden menu does not count", () => {
    const menu = document.body.appendChild(document.createElement("div"));
    menu.setAttribute("role", "menu");
    menu.getClientRects = () => [] as unknown as DOMRectList;
    expect(escapeLeavesZen(press({ key: "Escape" }))).toBe(true);
    const dialog = document.body.appendChild(document.createElement("div"));
    dialog.setAttribute("role", "dialog");
    dialog.getClientRects = () => [new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList;
    expect(escapeLeavesZen(press({ key: "Escape" }))).toBe(false);
  });
});
