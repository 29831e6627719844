import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installEditorHost } from "../../editor/host";
import { appEditorHost, editorToast } from "./editorHost";
import { popoverStack } from "../ui/popovers";
import { useInterfaceStore } from "../stores/interfaceStore";

afterEach(() => {
  vi.useRealTimers();
  useInterfaceStore.setState({ toasts: [] });
  popoverStack.clear();
});

describe("editor toasts", () => {
  it.each([
    ["info", "default"],
    ["success", "success"],
    ["warning", "warning"],
    ["danger", "danger"],
  ] as const)("shows a %s toast as %s", (kind, variant) => {
    expect(editorToast(kind, "Title", "Text")).toEqual({ title: "Title", description: "Text", variant });
  });

  it("keeps a toast for its own duration, and for the usual time without one", () => {
    vi.useFakeTimers();
    const host = appEditorHost();
    host.toast("success", "Copied line", undefined, 1_800);
    host.toast("danger", "Failed to copy to clipboard");
    const shown = () => useInterfaceStore.getState().toasts.map((t) => [t.title, t.variant, t.durationMs]);
    expect(shown()).toEqual([
      ["Copied line", "success", 1_800],
      ["Failed to copy to clipboard", "danger", undefined],
    ]);
    vi.advanceTimersByTime(1_799);
    expect(shown()).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(shown()).toEqual([["Failed to copy to clipboard", "danger", undefined]]);
    vi.advanceTimersByTime(2_200);
    expect(shown()).toEqual([]);
  });

  it("ignores a duration that is no time at all", () => {
    expect(editorToast("info", "x", undefined, 0)).toEqual({ title: "x", variant: "default" });
    expect(editorToast("info", "x", undefined, Number.NaN)).toEqual({ title: "x", variant: "default" });
  });
});

describe("emoji choice", () => {
  beforeEach(() => installEditorHost(appEditorHost()));
  afterEach(() => installEditorHost({}));
  const anchor = () => {
    const button = document.createElement("button");
    document.body.append(button);
    return button;
  };

  it("opens the picker at the element and answers the chosen emoji", async () => {
    const answer = appEditorHost().pickEmoji("Template icon", anchor(), "📝");
    const picker = await screen.findByRole("dialog", { name: "Template icon" });
    await waitFor(() => expect(popoverStack.top()).toBe("emoji-picker-popover"));
    fireEvent.click(await screen.findByRole("button", { name: "grinning face" }));
    await expect(answer).resolves.toBe("😀");
    await waitFor(() => expect(picker.isConnected).toBe(false));
    expect(popoverStack.count()).toBe(0);
  });

  it("answers null for Remove icon and undefined when dismissed", async () => {
    const host = appEditorHost();
    const removed = host.pickEmoji("Icon", anchor(), "📝");
    fireEvent.click(await screen.findByRole("button", { name: "Remove icon" }));
    await expect(removed).resolves.toBeNull();

    const dismissed = host.pickEmoji("Icon", anchor(), null);
    await screen.findByRole("dialog", { name: "Icon" });
    expect(screen.queryByRole("button", { name: "Remove icon" })).toBeNull();
    act(() => void fireEvent.keyDown(window, { key: "Escape" }));
    await expect(dismissed).resolves.toBeUndefined();
  });

  it("dismisses a picker still open when another is asked for", async () => {
    const host = appEditorHost();
    const first = host.pickEmoji("First", anchor());
    await screen.findByRole("dialog", { name: "First" });
    const second = host.pickEmoji("Second", anchor());
    await expect(first).resolves.toBeUndefined();
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "First" })).toBeNull());
    fireEvent.click(await screen.findByRole("button", { name: "grinning face" }));
    await expect(second).resolves.toBe("😀");
  });
});
