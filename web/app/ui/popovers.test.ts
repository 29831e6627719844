import type { SuggestionProps } from "@tiptap/suggestion";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useHoverPreview } from "../../editor/hoverPreview";
import { hasOpenSuggestPopup, suggestPopup } from "../../editor/menus/suggestPopup";
import { closeEditorPopups, editorPopupsOpen, popoverStack } from "./popovers";
import { modalStack } from "../stores/modalStack";

const escape = (target: EventTarget = document.body) => {
  const event = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
};

afterEach(() => {
  popoverStack.clear();
  modalStack.clear();
  useHoverPreview.setState({ shown: null });
  document.body.replaceChildren();
});

describe("popover stack", () => {
  it("closes the top popover on Escape, one per press, and forgets the ones that unregister", () => {
    const closed: string[] = [];
    const offA = popoverStack.register("a", () => closed.push("a"));
    popoverStack.register("b", () => closed.push("b"));
    const offC = popoverStack.register("c", () => closed.push("c"));
    offC();
    expect(popoverStack.top()).toBe("b");

    expect(escape().defaultPrevented).toBe(true);
    expect(closed).toEqual(["b"]);
    // The registration of a popover that already went off the stack is harmless to remove.
    offA();
    expect(escape().defaultPrevented).toBe(false);
    expect(closed).toEqual(["b"]);
    expect(popoverStack.closeTop()).toBe(false);
  });

  it("leaves an Escape that the popover handled itself alone", () => {
    const close = vi.fn();
    popoverStack.register("emoji-picker-popover", close);
    const own = (e: Event) => e.preventDefault();
    document.body.addEventListener("keydown", own);
    escape();
    document.body.removeEventListener("keydown", own);
    expect(close).not.toHaveBeenCalled();
    expect(popoverStack.count()).toBe(1);
  });

  it("closes a popover over a dialog without closing the dialog", () => {
    const closeDialog = vi.fn();
    modalStack.push("template-dialog");
    modalStack.setCloseHandler("template-dialog", closeDialog);
    const closePicker = vi.fn();
    popoverStack.register("emoji-picker-popover", closePicker);
    escape();
    expect(closePicker).toHaveBeenCalledTimes(1);
    expect(closeDialog).not.toHaveBeenCalled();
    escape();
    expect(closeDialog).toHaveBeenCalledTimes(1);
  });
});

describe("closeEditorPopups", () => {
  it("closes the suggestion, slash and context menus and the link preview, and nothing else", () => {
    expect(editorPopupsOpen()).toBe(false);
    const popup = suggestPopup<{ detail: string }>({ ariaLabel: () => "Tags", titleOf: (i) => i.detail })();
    popup.onStart({ items: [{ detail: "#work" }], clientRect: () => null, command: () => {} } as unknown as SuggestionProps<{ detail: string }>);
    const closed: string[] = [];
    for (const name of ["home-menu", "slash-menu-popover", "editor-context-menu"]) popoverStack.register(name, () => closed.push(name));
    const anchor = document.createElement("a");
    useHoverPreview.setState({ shown: { rel: "b.md", name: "b", heading: "", excerpt: "", anchor, box: new DOMRect() } as never });
    expect(hasOpenSuggestPopup()).toBe(true);

    closeEditorPopups();

    expect(hasOpenSuggestPopup()).toBe(false);
    expect(document.querySelector(".qm-suggest")).toBeNull();
    expect(useHoverPreview.getState().shown).toBeNull();
    expect(closed).toEqual(["editor-context-menu", "slash-menu-popover"]);
    expect(popoverStack.top()).toBe("home-menu");
    expect(editorPopupsOpen()).toBe(false);
  });

  it.each([
    ["a suggestion menu", () => suggestPopup<{ detail: string }>({ ariaLabel: () => "x", titleOf: (i) => i.detail })().onStart({ items: [], clientRect: () => null } as never)],
    ["the link preview", () => useHoverPreview.setState({ shown: { anchor: document.createElement("a") } as never })],
    ["the slash menu", () => popoverStack.register("slash-menu-popover", () => {})],
  ])("reports %s as an open editor pop-up", (_name, open) => {
    open();
    expect(editorPopupsOpen()).toBe(true);
    closeEditorPopups();
    expect(editorPopupsOpen()).toBe(false);
  });
});
